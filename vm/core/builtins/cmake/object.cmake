# C++ classes and natives of the VM library: object.
# Object, Class, Function, Namespace, method closures and the error classes.
target_sources(vm_core_builtins PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/ObjectClass.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/ClassClass.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/FunctionClass.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/NamespaceClass.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/MethodClosure.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/ErrorClass.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/ObjectClassNatives.cpp)
# The classes build on the object model.
target_link_libraries(vm_core_builtins PUBLIC vm_core_object)
