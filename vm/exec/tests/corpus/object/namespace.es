// Namespace values: made from a URI, from a prefix and a URI, or copied;
// their prefix, uri and string forms.
package {
  var plain:Namespace = new Namespace("http://a.example/");
  print("uri only", plain.uri, plain.prefix, String(plain), plain.toString(), plain.valueOf());
  var empty:Namespace = new Namespace();
  print("empty", "[" + empty.uri + "]", empty.prefix === "", "[" + empty + "]");
  var pair:Namespace = new Namespace("p", "http://b.example/");
  print("prefix and uri", pair.prefix, pair.uri, String(pair));
  var blank:Namespace = new Namespace("", "");
  print("empty prefix, empty uri", "[" + blank.prefix + "]", "[" + blank.uri + "]");
  var copy:Namespace = new Namespace(pair);
  print("copy", copy.prefix, copy.uri, copy == pair);
  print("called", Namespace(pair) === pair, Namespace("http://c.example/").uri, Namespace().uri == "");
  print("undefined prefix", new Namespace(undefined, "http://d.example/").prefix);
  try {
    new Namespace("p", "");
    print("prefix without uri", "no error");
  } catch (e:TypeError) {
    print("prefix without uri", e.errorID, e.name, e.message);
  }
  print("types", plain is Namespace, plain is Object, Namespace.length);
}
