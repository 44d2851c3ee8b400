// The Date class. Time values, their fields, text forms and parsing are
// native (one handler per group, told apart by a fixed index); the text
// methods, setTime and the field properties are byte code over them.

package {

  public final dynamic class Date {
    public static const length:int = 7;

    // The class object builds the time value from the arguments.
    public function Date(year = undefined, month = undefined, date = undefined, hours = undefined,
                         minutes = undefined, seconds = undefined, ms = undefined) {}

    // The time value of a text (NaN when it is not recognised).
    public static native function parse(s:* = undefined):Number;
    // The time value of calendar fields in UTC.
    public static native function UTC(year:*, month:*, date:* = 1, hours:* = 0, minutes:* = 0, seconds:* = 0,
                                      ms:* = 0, ...rest):Number;

    // The fields of the time value (UTC) and of the local time, the zone
    // offset and the time value, by fixed index.
    [native(kind="2", extra="0", handler="Date_get")]
    OD3 native function getUTCFullYear():Number;
    [native(kind="2", extra="1", handler="Date_get")]
    OD3 native function getUTCMonth():Number;
    [native(kind="2", extra="2", handler="Date_get")]
    OD3 native function getUTCDate():Number;
    [native(kind="2", extra="3", handler="Date_get")]
    OD3 native function getUTCDay():Number;
    [native(kind="2", extra="4", handler="Date_get")]
    OD3 native function getUTCHours():Number;
    [native(kind="2", extra="5", handler="Date_get")]
    OD3 native function getUTCMinutes():Number;
    [native(kind="2", extra="6", handler="Date_get")]
    OD3 native function getUTCSeconds():Number;
    [native(kind="2", extra="7", handler="Date_get")]
    OD3 native function getUTCMilliseconds():Number;
    [native(kind="2", extra="8", handler="Date_get")]
    OD3 native function getFullYear():Number;
    [native(kind="2", extra="9", handler="Date_get")]
    OD3 native function getMonth():Number;
    [native(kind="2", extra="10", handler="Date_get")]
    OD3 native function getDate():Number;
    [native(kind="2", extra="11", handler="Date_get")]
    OD3 native function getDay():Number;
    [native(kind="2", extra="12", handler="Date_get")]
    OD3 native function getHours():Number;
    [native(kind="2", extra="13", handler="Date_get")]
    OD3 native function getMinutes():Number;
    [native(kind="2", extra="14", handler="Date_get")]
    OD3 native function getSeconds():Number;
    [native(kind="2", extra="15", handler="Date_get")]
    OD3 native function getMilliseconds():Number;
    [native(kind="2", extra="16", handler="Date_get")]
    OD3 native function getTimezoneOffset():Number;
    [native(kind="2", extra="17", handler="Date_get")]
    OD3 native function getTime():Number;
    // The same field by an explicit index (another index gives 0).
    private native function _get(index:int):Number;

    // Setters: the index is the first field set (1 year ... 7 milliseconds);
    // a negative index sets the fields of the UTC time.
    [native(kind="5", extra="1", handler="Date_set")]
    OD3 native function setFullYear(...rest):Number;
    [native(kind="5", extra="2", handler="Date_set")]
    OD3 native function setMonth(...rest):Number;
    [native(kind="5", extra="3", handler="Date_set")]
    OD3 native function setDate(...rest):Number;
    [native(kind="5", extra="4", handler="Date_set")]
    OD3 native function setHours(...rest):Number;
    [native(kind="5", extra="5", handler="Date_set")]
    OD3 native function setMinutes(...rest):Number;
    [native(kind="5", extra="6", handler="Date_set")]
    OD3 native function setSeconds(...rest):Number;
    [native(kind="5", extra="7", handler="Date_set")]
    OD3 native function setMilliseconds(...rest):Number;
    [native(kind="5", extra="-1", handler="Date_set")]
    OD3 native function setUTCFullYear(...rest):Number;
    [native(kind="5", extra="-2", handler="Date_set")]
    OD3 native function setUTCMonth(...rest):Number;
    [native(kind="5", extra="-3", handler="Date_set")]
    OD3 native function setUTCDate(...rest):Number;
    [native(kind="5", extra="-4", handler="Date_set")]
    OD3 native function setUTCHours(...rest):Number;
    [native(kind="5", extra="-5", handler="Date_set")]
    OD3 native function setUTCMinutes(...rest):Number;
    [native(kind="5", extra="-6", handler="Date_set")]
    OD3 native function setUTCSeconds(...rest):Number;
    [native(kind="5", extra="-7", handler="Date_set")]
    OD3 native function setUTCMilliseconds(...rest):Number;

    OD3 native function valueOf():Number;
    // Stores the time clip of t and answers it.
    private native function _setTime(t:Number):Number;
    // The text of a form: 0 toString, 1 toDateString, 2 toTimeString,
    // 3 toLocaleString, 4 toLocaleDateString, 5 toLocaleTimeString, 6 toUTCString.
    private native function _toString(form:int):String;

    OD3 function toString():String {
      return _toString(0);
    }

    OD3 function toDateString():String {
      return _toString(1);
    }

    OD3 function toTimeString():String {
      return _toString(2);
    }

    OD3 function toLocaleString():String {
      return _toString(3);
    }

    OD3 function toLocaleDateString():String {
      return _toString(4);
    }

    OD3 function toLocaleTimeString():String {
      return _toString(5);
    }

    OD3 function toUTCString():String {
      return _toString(6);
    }

    OD3 function setTime(t = undefined):Number {
      return _setTime(t);
    }

    public function get fullYear():Number {
      return this.OD3::getFullYear();
    }

    public function set fullYear(value:Number):void {
      this.OD3::setFullYear(value);
    }

    public function get fullYearUTC():Number {
      return this.OD3::getUTCFullYear();
    }

    public function set fullYearUTC(value:Number):void {
      this.OD3::setUTCFullYear(value);
    }

    public function get month():Number {
      return this.OD3::getMonth();
    }

    public function set month(value:Number):void {
      this.OD3::setMonth(value);
    }

    public function get monthUTC():Number {
      return this.OD3::getUTCMonth();
    }

    public function set monthUTC(value:Number):void {
      this.OD3::setUTCMonth(value);
    }

    public function get date():Number {
      return this.OD3::getDate();
    }

    public function set date(value:Number):void {
      this.OD3::setDate(value);
    }

    public function get dateUTC():Number {
      return this.OD3::getUTCDate();
    }

    public function set dateUTC(value:Number):void {
      this.OD3::setUTCDate(value);
    }

    public function get hours():Number {
      return this.OD3::getHours();
    }

    public function set hours(value:Number):void {
      this.OD3::setHours(value);
    }

    public function get hoursUTC():Number {
      return this.OD3::getUTCHours();
    }

    public function set hoursUTC(value:Number):void {
      this.OD3::setUTCHours(value);
    }

    public function get minutes():Number {
      return this.OD3::getMinutes();
    }

    public function set minutes(value:Number):void {
      this.OD3::setMinutes(value);
    }

    public function get minutesUTC():Number {
      return this.OD3::getUTCMinutes();
    }

    public function set minutesUTC(value:Number):void {
      this.OD3::setUTCMinutes(value);
    }

    public function get seconds():Number {
      return this.OD3::getSeconds();
    }

    public function set seconds(value:Number):void {
      this.OD3::setSeconds(value);
    }

    public function get secondsUTC():Number {
      return this.OD3::getUTCSeconds();
    }

    public function set secondsUTC(value:Number):void {
      this.OD3::setUTCSeconds(value);
    }

    public function get milliseconds():Number {
      return this.OD3::getMilliseconds();
    }

    public function set milliseconds(value:Number):void {
      this.OD3::setMilliseconds(value);
    }

    public function get millisecondsUTC():Number {
      return this.OD3::getUTCMilliseconds();
    }

    public function set millisecondsUTC(value:Number):void {
      this.OD3::setUTCMilliseconds(value);
    }

    public function get day():Number {
      return this.OD3::getDay();
    }

    public function get dayUTC():Number {
      return this.OD3::getUTCDay();
    }

    public function get time():Number {
      return this.OD3::getTime();
    }

    public function set time(t:Number):void {
      this.OD3::setTime(t);
    }

    public function get timezoneOffset():Number {
      return this.OD3::getTimezoneOffset();
    }

    prototype.toString = function ():String {
      var d:Date = this;
      return d.OD3::toString();
    };
    prototype.toDateString = function ():String {
      var d:Date = this;
      return d.OD3::toDateString();
    };
    prototype.toTimeString = function ():String {
      var d:Date = this;
      return d.OD3::toTimeString();
    };
    prototype.toLocaleString = function ():String {
      var d:Date = this;
      return d.OD3::toLocaleString();
    };
    prototype.toLocaleDateString = function ():String {
      var d:Date = this;
      return d.OD3::toLocaleDateString();
    };
    prototype.toLocaleTimeString = function ():String {
      var d:Date = this;
      return d.OD3::toLocaleTimeString();
    };
    prototype.toUTCString = function ():String {
      var d:Date = this;
      return d.OD3::toUTCString();
    };
    prototype.valueOf = function ():Number {
      var d:Date = this;
      return d.OD3::valueOf();
    };
    prototype.getFullYear = function ():Number {
      var d:Date = this;
      return d.OD3::getFullYear();
    };
    prototype.getUTCFullYear = function ():Number {
      var d:Date = this;
      return d.OD3::getUTCFullYear();
    };
    prototype.getMonth = function ():Number {
      var d:Date = this;
      return d.OD3::getMonth();
    };
    prototype.getUTCMonth = function ():Number {
      var d:Date = this;
      return d.OD3::getUTCMonth();
    };
    prototype.getDate = function ():Number {
      var d:Date = this;
      return d.OD3::getDate();
    };
    prototype.getUTCDate = function ():Number {
      var d:Date = this;
      return d.OD3::getUTCDate();
    };
    prototype.getDay = function ():Number {
      var d:Date = this;
      return d.OD3::getDay();
    };
    prototype.getUTCDay = function ():Number {
      var d:Date = this;
      return d.OD3::getUTCDay();
    };
    prototype.getHours = function ():Number {
      var d:Date = this;
      return d.OD3::getHours();
    };
    prototype.getUTCHours = function ():Number {
      var d:Date = this;
      return d.OD3::getUTCHours();
    };
    prototype.getMinutes = function ():Number {
      var d:Date = this;
      return d.OD3::getMinutes();
    };
    prototype.getUTCMinutes = function ():Number {
      var d:Date = this;
      return d.OD3::getUTCMinutes();
    };
    prototype.getSeconds = function ():Number {
      var d:Date = this;
      return d.OD3::getSeconds();
    };
    prototype.getUTCSeconds = function ():Number {
      var d:Date = this;
      return d.OD3::getUTCSeconds();
    };
    prototype.getMilliseconds = function ():Number {
      var d:Date = this;
      return d.OD3::getMilliseconds();
    };
    prototype.getUTCMilliseconds = function ():Number {
      var d:Date = this;
      return d.OD3::getUTCMilliseconds();
    };
    prototype.getTimezoneOffset = function ():Number {
      var d:Date = this;
      return d.OD3::getTimezoneOffset();
    };
    prototype.getTime = function ():Number {
      var d:Date = this;
      return d.OD3::getTime();
    };
    prototype.setTime = function (t = undefined):Number {
      var d:Date = this;
      return d.OD3::setTime(t);
    };
    prototype.setFullYear = function (...args):Number {
      var d:Date = this;
      return d.OD3::setFullYear.apply(d, args);
    };
    prototype.setUTCFullYear = function (...args):Number {
      var d:Date = this;
      return d.OD3::setUTCFullYear.apply(d, args);
    };
    prototype.setMonth = function (...args):Number {
      var d:Date = this;
      return d.OD3::setMonth.apply(d, args);
    };
    prototype.setUTCMonth = function (...args):Number {
      var d:Date = this;
      return d.OD3::setUTCMonth.apply(d, args);
    };
    prototype.setDate = function (...args):Number {
      var d:Date = this;
      return d.OD3::setDate.apply(d, args);
    };
    prototype.setUTCDate = function (...args):Number {
      var d:Date = this;
      return d.OD3::setUTCDate.apply(d, args);
    };
    prototype.setHours = function (...args):Number {
      var d:Date = this;
      return d.OD3::setHours.apply(d, args);
    };
    prototype.setUTCHours = function (...args):Number {
      var d:Date = this;
      return d.OD3::setUTCHours.apply(d, args);
    };
    prototype.setMinutes = function (...args):Number {
      var d:Date = this;
      return d.OD3::setMinutes.apply(d, args);
    };
    prototype.setUTCMinutes = function (...args):Number {
      var d:Date = this;
      return d.OD3::setUTCMinutes.apply(d, args);
    };
    prototype.setSeconds = function (...args):Number {
      var d:Date = this;
      return d.OD3::setSeconds.apply(d, args);
    };
    prototype.setUTCSeconds = function (...args):Number {
      var d:Date = this;
      return d.OD3::setUTCSeconds.apply(d, args);
    };
    prototype.setMilliseconds = function (...args):Number {
      var d:Date = this;
      return d.OD3::setMilliseconds.apply(d, args);
    };
    prototype.setUTCMilliseconds = function (...args):Number {
      var d:Date = this;
      return d.OD3::setUTCMilliseconds.apply(d, args);
    };

    _dontEnumPrototype(prototype);
  }
}
