# C++ classes and natives of the VM library: toplevel (registration of the
# library and the creation function of its script's global object).
target_sources(vm_core_builtins PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/classes/ToplevelLibrary.cpp)
target_link_libraries(vm_core_builtins PUBLIC vm_core_object)
