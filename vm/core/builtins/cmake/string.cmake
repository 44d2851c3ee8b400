# C++ classes and natives of the VM library: string.
target_sources(vm_core_builtins PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/StringClass.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/classes/StringNatives.cpp)
target_link_libraries(vm_core_builtins PUBLIC vm_core_object)
