// The Date class. Time values, their fields, text forms and parsing are
// native (one handler per group, told apart by a fixed index); the text
// methods, setTime and the field properties are byte code over them.

package {

  public final dynamic class Date {
    public static const length:int = 7;

    // The class object builds the time value from the arguments.
    public function Date(year = undefined, month = undefined, date = undefined, hours = undefined,
                         minutes = undefined, seconds = undefined, ms = undefined) {}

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
