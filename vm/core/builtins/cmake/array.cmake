# C++ classes and natives of the VM library: array.
target_sources(vm_core_builtins PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/ArrayObject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/ArrayClass.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/ArraySort.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/ArrayNatives.cpp)
# The classes build on the object model.
target_link_libraries(vm_core_builtins PUBLIC vm_core_object)
if(TESSARY_TESTS)
  tess_test(vm_core_array_tests LABEL vm-core
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/ArrayTest.cpp
    LIBS vm_core_builtins vm_core_object)
endif()
