# C++ classes and natives of the VM library: primitives.
# Boolean, Number, int, uint and Math class objects, their natives and the
# global functions.
target_sources(vm_core_builtins PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/NumberClass.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/NumberClassNatives.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/MathClass.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/MathClassNatives.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/Globals.cpp)
target_link_libraries(vm_core_builtins PUBLIC vm_core_object PRIVATE platform)
