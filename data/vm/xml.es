// E4X: the XML and XMLList classes and QName. Nodes, lists, names and the
// global XML settings live in the native objects; the methods are natives in
// the OD3 namespace, and the prototype functions coerce their receiver and
// call them.

package {

  public final dynamic class XML {
    public static const length:int = 1;

    public function XML(value = undefined) {}

    // The five settings as a new object.
    public static function settings():Object {
      return {
        ignoreComments: XML.ignoreComments,
        ignoreProcessingInstructions: XML.ignoreProcessingInstructions,
        ignoreWhitespace: XML.ignoreWhitespace,
        prettyPrinting: XML.prettyPrinting,
        prettyIndent: XML.prettyIndent
      };
    }

    public static function defaultSettings():Object {
      return {
        ignoreComments: true,
        ignoreProcessingInstructions: true,
        ignoreWhitespace: true,
        prettyPrinting: true,
        prettyIndent: 2
      };
    }

    // Takes each setting that o has with the right type; null or nothing
    // restores the defaults.
    public static function setSettings(o:Object = null):void {
      if (o == null) {
        XML.ignoreComments = true;
        XML.ignoreProcessingInstructions = true;
        XML.ignoreWhitespace = true;
        XML.prettyPrinting = true;
        XML.prettyIndent = 2;
        return;
      }
      if (("ignoreComments" in o) && (o.ignoreComments is Boolean)) XML.ignoreComments = o.ignoreComments;
      if (("ignoreProcessingInstructions" in o) && (o.ignoreProcessingInstructions is Boolean)) XML.ignoreProcessingInstructions = o.ignoreProcessingInstructions;
      if (("ignoreWhitespace" in o) && (o.ignoreWhitespace is Boolean)) XML.ignoreWhitespace = o.ignoreWhitespace;
      if (("prettyPrinting" in o) && (o.prettyPrinting is Boolean)) XML.prettyPrinting = o.prettyPrinting;
      if (("prettyIndent" in o) && (o.prettyIndent is Number)) XML.prettyIndent = o.prettyIndent;
    }

    OD3 function length():int {
      return 1;
    }

    OD3 function valueOf():XML {
      return this;
    }

    // On the prototype itself these answer without coercing the receiver.
    prototype.hasOwnProperty = function (P = undefined):Boolean {
      if (this === prototype) return this.OD3::hasOwnProperty(P);
      var x:XML = this;
      return x.OD3::hasOwnProperty(P);
    };
    prototype.propertyIsEnumerable = function (P = undefined):Boolean {
      if (this === prototype) return this.OD3::propertyIsEnumerable(P);
      var x:XML = this;
      return x.OD3::propertyIsEnumerable(P);
    };
    prototype.toString = function ():String {
      if (this === prototype) return "";
      var x:XML = this;
      return x.OD3::toString();
    };
    prototype.addNamespace = function (ns) {
      var x:XML = this;
      return x.OD3::addNamespace(ns);
    };
    prototype.appendChild = function (child) {
      var x:XML = this;
      return x.OD3::appendChild(child);
    };
    prototype.attribute = function (arg) {
      var x:XML = this;
      return x.OD3::attribute(arg);
    };
    prototype.attributes = function () {
      var x:XML = this;
      return x.OD3::attributes();
    };
    prototype.child = function (propertyName) {
      var x:XML = this;
      return x.OD3::child(propertyName);
    };
    prototype.childIndex = function () {
      var x:XML = this;
      return x.OD3::childIndex();
    };
    prototype.children = function () {
      var x:XML = this;
      return x.OD3::children();
    };
    prototype.comments = function () {
      var x:XML = this;
      return x.OD3::comments();
    };
    prototype.contains = function (value) {
      var x:XML = this;
      return x.OD3::contains(value);
    };
    prototype.copy = function () {
      var x:XML = this;
      return x.OD3::copy();
    };
    prototype.descendants = function (name = "*") {
      var x:XML = this;
      return x.OD3::descendants(name);
    };
    prototype.elements = function (name = "*") {
      var x:XML = this;
      return x.OD3::elements(name);
    };
    prototype.hasComplexContent = function () {
      var x:XML = this;
      return x.OD3::hasComplexContent();
    };
    prototype.hasSimpleContent = function () {
      var x:XML = this;
      return x.OD3::hasSimpleContent();
    };
    prototype.inScopeNamespaces = function () {
      var x:XML = this;
      return x.OD3::inScopeNamespaces();
    };
    prototype.insertChildAfter = function (child1, child2) {
      var x:XML = this;
      return x.OD3::insertChildAfter(child1, child2);
    };
    prototype.insertChildBefore = function (child1, child2) {
      var x:XML = this;
      return x.OD3::insertChildBefore(child1, child2);
    };
    prototype.length = function () {
      var x:XML = this;
      return x.OD3::length();
    };
    prototype.localName = function () {
      var x:XML = this;
      return x.OD3::localName();
    };
    prototype.name = function () {
      var x:XML = this;
      return x.OD3::name();
    };
    prototype.namespace = function (...rest) {
      var x:XML = this;
      return x.OD3::namespace.apply(x, rest);
    };
    prototype.namespaceDeclarations = function () {
      var x:XML = this;
      return x.OD3::namespaceDeclarations();
    };
    prototype.nodeKind = function () {
      var x:XML = this;
      return x.OD3::nodeKind();
    };
    prototype.normalize = function () {
      var x:XML = this;
      return x.OD3::normalize();
    };
    prototype.parent = function () {
      var x:XML = this;
      return x.OD3::parent();
    };
    prototype.processingInstructions = function (name = "*") {
      var x:XML = this;
      return x.OD3::processingInstructions(name);
    };
    prototype.prependChild = function (value) {
      var x:XML = this;
      return x.OD3::prependChild(value);
    };
    prototype.removeNamespace = function (ns) {
      var x:XML = this;
      return x.OD3::removeNamespace(ns);
    };
    prototype.replace = function (propertyName, value) {
      var x:XML = this;
      return x.OD3::replace(propertyName, value);
    };
    prototype.setChildren = function (value) {
      var x:XML = this;
      return x.OD3::setChildren(value);
    };
    prototype.setLocalName = function (name) {
      var x:XML = this;
      return x.OD3::setLocalName(name);
    };
    prototype.setName = function (name) {
      var x:XML = this;
      return x.OD3::setName(name);
    };
    prototype.setNamespace = function (ns) {
      var x:XML = this;
      return x.OD3::setNamespace(ns);
    };
    prototype.text = function () {
      var x:XML = this;
      return x.OD3::text();
    };
    prototype.toXMLString = function () {
      var x:XML = this;
      return x.OD3::toXMLString();
    };
    prototype.notification = function () {
      var x:XML = this;
      return x.OD3::notification();
    };
    prototype.setNotification = function (f:Function) {
      var x:XML = this;
      return x.OD3::setNotification(f);
    };

    _dontEnumPrototype(prototype);
  }

  public final dynamic class XMLList {
    public static const length:int = 1;

    public function XMLList(value = undefined) {}

    OD3 function valueOf():XMLList {
      return this;
    }

    // On the prototype itself these answer without coercing the receiver.
    prototype.hasOwnProperty = function (P = undefined):Boolean {
      if (this === prototype) return this.OD3::hasOwnProperty(P);
      var l:XMLList = this;
      return l.OD3::hasOwnProperty(P);
    };
    prototype.propertyIsEnumerable = function (P = undefined):Boolean {
      if (this === prototype) return this.OD3::propertyIsEnumerable(P);
      var l:XMLList = this;
      return l.OD3::propertyIsEnumerable(P);
    };
    prototype.toString = function ():String {
      if (this === prototype) return "";
      var l:XMLList = this;
      return l.OD3::toString();
    };
    prototype.addNamespace = function (ns) {
      var l:XMLList = this;
      return l.OD3::addNamespace(ns);
    };
    prototype.appendChild = function (child) {
      var l:XMLList = this;
      return l.OD3::appendChild(child);
    };
    prototype.attribute = function (arg) {
      var l:XMLList = this;
      return l.OD3::attribute(arg);
    };
    prototype.attributes = function () {
      var l:XMLList = this;
      return l.OD3::attributes();
    };
    prototype.child = function (propertyName) {
      var l:XMLList = this;
      return l.OD3::child(propertyName);
    };
    prototype.childIndex = function () {
      var l:XMLList = this;
      return l.OD3::childIndex();
    };
    prototype.children = function () {
      var l:XMLList = this;
      return l.OD3::children();
    };
    prototype.comments = function () {
      var l:XMLList = this;
      return l.OD3::comments();
    };
    prototype.contains = function (value) {
      var l:XMLList = this;
      return l.OD3::contains(value);
    };
    prototype.copy = function () {
      var l:XMLList = this;
      return l.OD3::copy();
    };
    prototype.descendants = function (name = "*") {
      var l:XMLList = this;
      return l.OD3::descendants(name);
    };
    prototype.elements = function (name = "*") {
      var l:XMLList = this;
      return l.OD3::elements(name);
    };
    prototype.hasComplexContent = function () {
      var l:XMLList = this;
      return l.OD3::hasComplexContent();
    };
    prototype.hasSimpleContent = function () {
      var l:XMLList = this;
      return l.OD3::hasSimpleContent();
    };
    prototype.inScopeNamespaces = function () {
      var l:XMLList = this;
      return l.OD3::inScopeNamespaces();
    };
    prototype.insertChildAfter = function (child1, child2) {
      var l:XMLList = this;
      return l.OD3::insertChildAfter(child1, child2);
    };
    prototype.insertChildBefore = function (child1, child2) {
      var l:XMLList = this;
      return l.OD3::insertChildBefore(child1, child2);
    };
    prototype.length = function () {
      var l:XMLList = this;
      return l.OD3::length();
    };
    prototype.localName = function () {
      var l:XMLList = this;
      return l.OD3::localName();
    };
    prototype.name = function () {
      var l:XMLList = this;
      return l.OD3::name();
    };
    prototype.namespace = function (...rest) {
      var l:XMLList = this;
      return l.OD3::namespace.apply(l, rest);
    };
    prototype.namespaceDeclarations = function () {
      var l:XMLList = this;
      return l.OD3::namespaceDeclarations();
    };
    prototype.nodeKind = function () {
      var l:XMLList = this;
      return l.OD3::nodeKind();
    };
    prototype.normalize = function () {
      var l:XMLList = this;
      return l.OD3::normalize();
    };
    prototype.parent = function () {
      var l:XMLList = this;
      return l.OD3::parent();
    };
    prototype.processingInstructions = function (name = "*") {
      var l:XMLList = this;
      return l.OD3::processingInstructions(name);
    };
    prototype.prependChild = function (value) {
      var l:XMLList = this;
      return l.OD3::prependChild(value);
    };
    prototype.removeNamespace = function (ns) {
      var l:XMLList = this;
      return l.OD3::removeNamespace(ns);
    };
    prototype.replace = function (propertyName, value) {
      var l:XMLList = this;
      return l.OD3::replace(propertyName, value);
    };
    prototype.setChildren = function (value) {
      var l:XMLList = this;
      return l.OD3::setChildren(value);
    };
    prototype.setLocalName = function (name) {
      var l:XMLList = this;
      return l.OD3::setLocalName(name);
    };
    prototype.setName = function (name) {
      var l:XMLList = this;
      return l.OD3::setName(name);
    };
    prototype.setNamespace = function (ns) {
      var l:XMLList = this;
      return l.OD3::setNamespace(ns);
    };
    prototype.text = function () {
      var l:XMLList = this;
      return l.OD3::text();
    };
    prototype.toXMLString = function () {
      var l:XMLList = this;
      return l.OD3::toXMLString();
    };

    _dontEnumPrototype(prototype);
  }

  public final class QName {
    public static const length:int = 2;

    // The class object builds the name from the arguments.
    public function QName(namespace = undefined, name = undefined) {}

    OD3 function toString():String {
      var u = this.uri;
      if (u === "") return this.localName;
      return (u === null ? "*" : u) + "::" + this.localName;
    }

    OD3 function valueOf():QName {
      return this;
    }

    prototype.toString = function ():String {
      if (this === prototype) return "";
      if (!(this is QName)) Error.throwError(TypeError, 1004, "QName.prototype.toString");
      return this.OD3::toString();
    };

    _dontEnumPrototype(prototype);
  }
}
