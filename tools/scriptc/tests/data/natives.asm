; A small library with native members of every owner kind.
.method init
.end
.method thingInit
.end
.method thingCinit
.end
.method poke
  .param qname(package "", "int")
  .flags native
.end
.method size
  .returns qname(package "", "uint")
  .flags native
.end
.method make
  .flags native need_rest
.end
.method helper
  .flags native
.end
.method otherInit
.end
.method otherCinit
.end

.class Thing
  .name qname(package "", "Thing")
  .iinit thingInit
  .cinit thingCinit
  .itrait method qname(package "", "poke") disp 0 method poke
  .itrait getter qname(package "", "size") disp 0 method size
  .ctrait method qname(package "", "make") disp 0 method make
.end

.class Other
  .name qname(package "lib.inner", "Other")
  .iinit otherInit
  .cinit otherCinit
.end

.script
  .init init
  .trait class qname(package "", "Thing") id 1 class Thing
  .trait class qname(package "lib.inner", "Other") id 2 class Other
  .trait method qname(package "", "helper") disp 0 method helper
.end

.body init
  returnvoid
.end
.body thingInit
  getlocal0
  constructsuper 0
  returnvoid
.end
.body thingCinit
  returnvoid
.end
.body otherInit
  returnvoid
.end
.body otherCinit
  returnvoid
.end
