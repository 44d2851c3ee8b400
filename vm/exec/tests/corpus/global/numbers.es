// The global number functions: parseInt, parseFloat, isNaN and isFinite.
package {
  print("parseInt", parseInt(), parseInt("0x1A"), parseInt("0x1A", 16), parseInt("0X1a", 0), parseInt("0x1A", 10), parseInt("  -42abc"),
        parseInt("+7"), parseInt("11", 2), parseInt("z", 36), parseInt("Z9", 36), parseInt("12", 0), parseInt("10", 1), parseInt("10", 37),
        parseInt(""), parseInt("abc"), parseInt("-0x10"), parseInt("\t\n 15"), parseInt("9", 8), parseInt(null, 36), parseInt("12.9"));
  print("parseFloat", parseFloat(), parseFloat(""), parseFloat("-.5e1x"), parseFloat("Infinityx"), parseFloat("-Infinity"),
        parseFloat("1e"), parseFloat("1e-"), parseFloat("  3.25abc"), parseFloat("+.5"), parseFloat("abc"), parseFloat("1e3"), parseFloat("."));
  print("isNaN", isNaN(), isNaN(1), isNaN("abc"), isNaN("12"), isNaN(NaN), isNaN(undefined), isNaN(null));
  print("isFinite", isFinite(), isFinite(1), isFinite(Infinity), isFinite(-Infinity), isFinite(NaN), isFinite("5"), isFinite(Number.MAX_VALUE));
}
