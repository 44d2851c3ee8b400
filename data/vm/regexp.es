// The RegExp class. Construction, the flag and source getters, lastIndex
// and exec are native; test and the prototype functions are byte code.

package {

  public dynamic class RegExp {
    public static const length:int = 1;

    // The class object builds the pattern; the initialiser only runs
    // Object's.
    public function RegExp(pattern = undefined, options = undefined) {}

    OD3 function test(s:String = ""):Boolean {
      return this.OD3::exec(s) != null;
    }

    prototype.toString = function ():String {
      var r:RegExp = this;
      var out:String = "/" + r.source + "/";
      if (r.global) out += "g";
      if (r.ignoreCase) out += "i";
      if (r.multiline) out += "m";
      if (r.dotall) out += "s";
      if (r.extended) out += "x";
      return out;
    };
    prototype.exec = function (s:String = "") {
      var r:RegExp = this;
      return r.OD3::exec(String(s));
    };
    prototype.test = function (s:String = ""):Boolean {
      var r:RegExp = this;
      return r.OD3::test(s);
    };

    _dontEnumPrototype(prototype);
  }
}
