// Namespace URIs that the VM, the player, the runtime and the script
// compiler must agree on. They are defined here once; byte code names them
// through these texts, and C++ code looks its bindings up by them.
#pragma once

namespace ovmplus {

// The VM's built-in namespace: the typed methods of the built-in classes
// ("OD3" in script source) are named in it.
inline constexpr const char kOD3NamespaceUri[] = "http://tessary.org/2026/builtin";

// The name of the VM built-in library's own private namespace (the method
// closure class and its private members live in it).
inline constexpr const char kBuiltinPrivateNamespaceUri[] = "builtin.od$0";

// The namespace of the proxy methods of the player API's Proxy class.
inline constexpr const char kProxyNamespaceUri[] = "http://tessary.org/2026/proxy";

// The runtime's private namespace. It is also the URL of the runtime's own
// security context, so it has the form of a URL.
inline constexpr const char kRuntimePrivateNamespaceUri[] = "http://tessary.org/2026/runtime";

// The family of application-descriptor namespaces: this prefix followed by
// the descriptor version ("1.0.M0" ... "1.0.M3").
inline constexpr const char kDescriptorNamespacePrefix[] = "http://tessary.org/application/";

}  // namespace ovmplus
