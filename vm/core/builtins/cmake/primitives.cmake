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
if(TESSARY_TESTS)
  tess_test(vm_core_primitives_tests LABEL vm-core
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/PrimitivesTest.cpp
    LIBS vm_core_builtins vm_core_object)
endif()
