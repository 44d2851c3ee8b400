# C++ classes and natives of the VM library: date.
target_sources(vm_core_builtins PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/DateClass.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/DateParse.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/DateNatives.cpp)
target_link_libraries(vm_core_builtins PUBLIC vm_core_object)
if(TESSARY_TESTS)
  tess_test(vm_core_date_tests LABEL vm-core
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/DateClassTest.cpp
    LIBS vm_core_builtins vm_core_object)
endif()
