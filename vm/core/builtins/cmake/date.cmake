# C++ classes and natives of the VM library: date.
# target_sources(vm_core_builtins PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/classes/...)
