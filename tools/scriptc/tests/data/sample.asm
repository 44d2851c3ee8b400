; A block that touches every part of the format: all constant, namespace and
; multiname kinds, every trait kind and attribute, every method flag and
; default-value kind, exception handlers and every byte-code instruction.

.metadata mdInfo "Info" ["version" = "1", * = "bare"]
.metadata mdNeeds "NeedsDxns" []

; ---- methods ----
.method scriptInit
  .name "scriptInit"
.end

.method baseInit
.end
.method baseCinit
.end
.method baseRun
  .returns qname(package "", "int")
  .param qname(package "", "String")
.end
.method baseGetX
  .returns qname(package "", "Number")
.end
.method baseSetX
  .param qname(package "", "Number")
  .returns qname(package "", "void")
.end

.method derivedInit
  .param *
  .flags need_rest
.end
.method derivedCinit
.end
.method derivedRun
  .returns qname(package "", "int")
  .param qname(package "", "String")
.end
.method derivedGetX
  .returns qname(package "", "Number")
.end
.method nativeThing
  .name "nativeThing"
  .flags native
.end

.method ifaceInit
.end
.method ifaceCinit
.end
.method ifaceMethod
.end

.method defaults
  .name "defaults"
  .param qname(package "", "int")
  .param qname(package "", "uint")
  .param qname(package "", "Number")
  .param qname(package "", "String")
  .param qname(package "", "Boolean")
  .param qname(package "", "Boolean")
  .param qname(package "", "Object")
  .param *
  .param qname(package "", "Namespace")
  .param qname(package "", "Namespace")
  .param qname(package "", "Namespace")
  .param qname(package "", "Namespace")
  .param qname(package "", "Namespace")
  .param qname(package "", "Namespace")
  .param qname(package "", "Namespace")
  .optional int -7
  .optional uint 4000000000
  .optional double 2.5
  .optional utf8 "text"
  .optional true
  .optional false
  .optional null
  .optional undefined
  .optional private "priv"
  .optional namespace "http://example.org/ns"
  .optional package "pkg.a"
  .optional internal "pkg.a"
  .optional protected "pkg.a:Base"
  .optional explicit "urn:explicit"
  .optional staticprotected "pkg.a:Base$"
  .paramname "a"
  .paramname "b"
  .paramname "c"
  .paramname "d"
  .paramname "e"
  .paramname "f"
  .paramname "g"
  .paramname "h"
  .paramname "i"
  .paramname "j"
  .paramname "k"
  .paramname "l"
  .paramname "m"
  .paramname "n"
  .paramname "o"
.end

.method allFlags
  .flags need_arguments need_activation ignore_rest set_dxns
.end

.method closure
  .returns qname(package "", "Number")
.end

.method everything
  .name "everything"
  .param *
  .param *
.end

; ---- classes ----
.class Base
  .name qname(package "pkg.a", "Base")
  .super qname(package "", "Object")
  .flags sealed
  .protectedns protected "pkg.a:Base"
  .iinit baseInit
  .cinit baseCinit
  .itrait method qname(package "", "run") disp 0 method baseRun metadata mdInfo
  .itrait getter qname(package "", "x") disp 0 method baseGetX
  .itrait setter qname(package "", "x") disp 0 method baseSetX
  .itrait slot qname(protected "pkg.a:Base", "count") id 1 type qname(package "", "int") value int 3
  .itrait const qname(internal "pkg.a", "LIMIT") id 2 type qname(package "", "Number") value double 1e+300
  .ctrait const qname(package "", "NAME") id 1 type qname(package "", "String") value utf8 "base"
  .ctrait slot qname(staticprotected "pkg.a:Base$", "hidden") id 2 type qname(package "", "Boolean") value false
.end

.class Iface
  .name qname(package "pkg.a", "Iface")
  .flags interface
  .iinit ifaceInit
  .cinit ifaceCinit
  .itrait method qname(namespace "pkg.a:Iface", "act") disp 0 method ifaceMethod
.end

.class Derived
  .name qname(package "pkg.a", "Derived")
  .super qname(package "pkg.a", "Base")
  .flags final
  .protectedns protected "pkg.a:Derived"
  .interface multiname("Iface", [package "pkg.a", internal "pkg.a"])
  .iinit derivedInit
  .cinit derivedCinit
  .itrait method qname(package "", "run") disp 0 method derivedRun final override metadata mdInfo mdNeeds
  .itrait getter qname(package "", "x") disp 0 method derivedGetX override
  .itrait method qname(package "", "nativeThing") disp 0 method nativeThing
  .itrait slot qname(private "pkg.a:Derived", "secret") id 0 type * value null
  .itrait slot qname(package "", "answer") id 0 type qname(package "", "uint") value uint 42 metadata mdInfo
  .itrait slot qname(package "", "ns") id 0 type qname(package "", "Namespace") value explicit "urn:explicit"
  .ctrait function qname(package "", "helper") id 0 method closure
.end

.script
  .init scriptInit
  .trait class qname(package "pkg.a", "Base") id 1 class Base
  .trait class qname(package "pkg.a", "Iface") id 2 class Iface
  .trait class qname(package "pkg.a", "Derived") id 3 class Derived final
  .trait function qname(package "", "everything") id 4 method everything
  .trait method qname(package "", "defaults") disp 0 method defaults
  .trait const qname(package "", "ENABLED") id 5 type qname(package "", "Boolean") value true
.end

; ---- bodies ----
.body scriptInit
  getlocal0
  pushscope
  getscopeobject 0
  getlex qname(package "", "Object")
  pushscope
  getlex qname(package "", "Object")
  newclass Base
  popscope
  initproperty qname(package "pkg.a", "Base")
  getscopeobject 0
  pushnull
  newclass Iface
  initproperty qname(package "pkg.a", "Iface")
  getscopeobject 0
  getlex qname(package "", "Object")
  pushscope
  getlex qname(package "pkg.a", "Base")
  pushscope
  getlex qname(package "pkg.a", "Base")
  newclass Derived
  popscope
  popscope
  initproperty qname(package "pkg.a", "Derived")
  returnvoid
.end

.body baseInit
  getlocal0
  pushscope
  getlocal0
  constructsuper 0
  returnvoid
.end
.body baseCinit
  returnvoid
.end
.body baseRun
  pushbyte 1
  returnvalue
.end
.body baseGetX
  pushnan
  returnvalue
.end
.body baseSetX
  returnvoid
.end

.body derivedInit
  getlocal0
  getlocal1
  constructsuper 1
  returnvoid
.end
.body derivedCinit
  returnvoid
.end
.body derivedRun
  pushshort 300
  returnvalue
.end
.body derivedGetX
  pushdouble 2.5
  returnvalue
.end

.body ifaceCinit
  returnvoid
.end

.body defaults
  getlocal 15
  returnvalue
.end

.body allFlags
  newactivation
  pushwith
  dxns "http://example.org/default"
  getlocal1
  dxnslate
  returnvoid
  .trait slot qname(package "", "captured") id 1 type qname(package "", "int")
.end

.body closure
  pushdouble -0
  pushdouble bits 0x7FF8000000000001
  pushdouble Infinity
  pushdouble -Infinity
  pushdouble NaN
  pushdouble 0.1
  add
  add
  add
  add
  add
  returnvalue
.end

; Every instruction once. The code is not meant to run, so its limits are
; given rather than computed.
.body everything
  .maxstack 20
  .localcount 8
  .initscope 1
  .maxscope 4
start:
  label
  bkpt
  nop
  debugfile "sample.asm"
  debugline 12
  bkptline 13
  debug 1 "x" 2 0
  timestamp
  getlocal0
  getlocal1
  getlocal2
  getlocal3
  setlocal0
  setlocal1
  setlocal2
  setlocal3
  getlocal 4
  setlocal 5
  kill 5
  inclocal 4
  declocal 4
  inclocal_i 4
  declocal_i 4
  pushnull
  pushundefined
  pushtrue
  pushfalse
  pushnan
  pushbyte -5
  pushshort -2
  pushstring "hello"
  pushint 100000
  pushuint 3000000000
  pushdouble 3.14159
  pushnamespace namespace "http://example.org/ns"
  pop
  dup
  swap
  pushscope
  pushwith
  popscope
  getglobalscope
  getscopeobject 1
  nextname
  hasnext
  nextvalue
  hasnext2 6 7
  newfunction closure
  call 1
  construct 2
  callmethod 3 0
  callstatic closure 0
  callsuper qname(package "", "run") 1
  callproperty multiname("run", [package "", private "pkg.a:Derived"]) 1
  constructsuper 0
  constructprop qname(package "pkg.a", "Base") 0
  callproplex rtqname("run") 0
  callsupervoid qname(package "", "run") 0
  callpropvoid rtqnamel() 0
  newobject 1
  newarray 3
  newactivation
  newclass Base
  getdescendants qnamea(package "", "item")
  newcatch 0
  findpropstrict qname(package "", "trace")
  findproperty multinamel([package "", internal "pkg.a"])
  finddef qname(package "", "trace")
  getlex qname(package "", "Math")
  setproperty rtqnamea("attr")
  getproperty rtqnamela()
  initproperty multinamela([package ""])
  deleteproperty multinamea("gone", [package ""])
  getslot 1
  setslot 2
  getglobalslot 1
  setglobalslot 1
  getsuper qname(package "", "x")
  setsuper qname(package "", "x")
  convert_s
  esc_xelem
  esc_xattr
  convert_i
  convert_u
  convert_d
  convert_b
  convert_o
  checkfilter
  coerce qname(package "", "String")
  coerce_b
  coerce_a
  coerce_i
  coerce_d
  coerce_s
  astype qname(package "", "Array")
  astypelate
  coerce_u
  coerce_o
  negate
  increment
  decrement
  typeof
  not
  bitnot
  add
  subtract
  multiply
  divide
  modulo
  lshift
  rshift
  urshift
  bitand
  bitor
  bitxor
  equals
  strictequals
  lessthan
  lessequals
  greaterthan
  greaterequals
  instanceof
  istype qname(package "", "int")
  istypelate
  in
  increment_i
  decrement_i
  negate_i
  add_i
  subtract_i
  multiply_i
  ifnlt start
  ifnle start
  ifngt start
  ifnge start
  iftrue forward
  iffalse forward
  ifeq forward
  ifne forward
  iflt forward
  ifle forward
  ifgt forward
  ifge forward
  ifstricteq forward
  ifstrictne forward
  abs_jump 0 1
  jump forward
forward:
  lookupswitch start [start, forward, done]
tryStart:
  getlocal0
  throw
tryEnd:
  returnvoid
handler:
  pushstring "caught"
  returnvalue
done:
  returnvoid
  .try tryStart tryEnd handler type qname(package "", "Error") name qname(package "", "e")
  .try start tryEnd done
.end
