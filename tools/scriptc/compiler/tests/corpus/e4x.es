// E4X member access on values typed at run time (no XML literals).
namespace atom = "http://www.w3.org/2005/Atom";

function titles(feed):Array {
  var out:Array = [];
  for each (var entry in feed.atom::entry) out.push(String(entry.atom::title));
  return out;
}

function attributes(node, name:String) {
  var id = node.@id;
  var any = node.@*;
  var dyn = node.@[name];
  var q = node.atom::["link"];
  var deep = node..item;
  var deepQ = node..atom::item;
  var first = node.item[0];
  var all = node.*;
  var ns = new Namespace("urn:x");
  var rt = node.ns::title;
  node.@id = "n" + id;
  node.item[0] = null;
  delete node.@old;
  return [id, any, dyn, q, deep, deepQ, first, all, rt].length;
}
