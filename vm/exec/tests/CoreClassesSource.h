// The core classes a compiled test program declares for itself (it is the
// first block of its core, whose types become the core types).
#pragma once

inline const char* const kCoreClassesSource = R"(
package {
  public dynamic class Object {}
  public dynamic class Class {}
  public dynamic class Function {}
  public final class Namespace {}
  public final class Boolean {}
  public final class Number {}
  public final class int {}
  public final class uint {}
  public final class String {}
  public dynamic class Array {}
}
)";
