# Build-time generation with the scriptc driver. Outputs depend only on their
# inputs, so generated files are the same on every build. The driver is named
# by its file because the 32-bit build counts as cross-compiling, where CMake
# does not substitute target names in commands.

# The command that runs the driver, into <out>. Under the sanitizers it runs
# without leak checking, which cannot work under the user-mode emulator.
function(scriptc_command out)
  if(TESSARY_SANITIZE)
    set(${out} ${CMAKE_COMMAND} -E env "ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0"
        $<TARGET_FILE:scriptc> PARENT_SCOPE)
  else()
    set(${out} $<TARGET_FILE:scriptc> PARENT_SCOPE)
  endif()
endfunction()

# scriptc_assemble(<output.obc> SOURCE <file.asm>)
# Assembles a source into a block file.
function(scriptc_assemble output)
  cmake_parse_arguments(A "" "SOURCE" "" ${ARGN})
  get_filename_component(src ${A_SOURCE} ABSOLUTE)
  scriptc_command(SCRIPTC_RUN)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${SCRIPTC_RUN} asm ${src} -o ${output}
    DEPENDS scriptc ${src}
    COMMENT "Assembling ${A_SOURCE}"
    VERBATIM)
endfunction()

# scriptc_natives(BLOCK <file.obc> HEADER <file.h> SOURCE <file.cpp> [MANIFEST <file>])
# Writes the native tables, class and native-method enums and the embedded
# block of a library. Without a manifest the library is named after HEADER.
function(scriptc_natives)
  cmake_parse_arguments(N "" "BLOCK;HEADER;SOURCE;MANIFEST" "" ${ARGN})
  scriptc_command(SCRIPTC_RUN)
  set(args natives ${N_BLOCK} --header ${N_HEADER} --source ${N_SOURCE})
  set(deps scriptc ${N_BLOCK})
  if(N_MANIFEST)
    get_filename_component(manifest ${N_MANIFEST} ABSOLUTE)
    list(APPEND args --manifest ${manifest})
    list(APPEND deps ${manifest})
  endif()
  add_custom_command(
    OUTPUT ${N_HEADER} ${N_SOURCE}
    COMMAND ${SCRIPTC_RUN} ${args}
    DEPENDS ${deps}
    COMMENT "Writing native tables of ${N_BLOCK}"
    VERBATIM)
endfunction()

# scriptc_add_asm_library(<target> NAME <name> SOURCE <file.asm> [MANIFEST <file>] [LIBS ...])
# A static library holding an assembled block and its native tables. The
# generated header <name>.h is on the library's public include path; LIBS
# are what the manifest's handlers and creators need.
function(scriptc_add_asm_library target)
  cmake_parse_arguments(L "" "NAME;SOURCE;MANIFEST" "LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/scriptc_gen/${target})
  file(MAKE_DIRECTORY ${dir})
  scriptc_assemble(${dir}/${L_NAME}.obc SOURCE ${L_SOURCE})
  set(manifest_args)
  if(L_MANIFEST)
    set(manifest_args MANIFEST ${L_MANIFEST})
  endif()
  scriptc_natives(BLOCK ${dir}/${L_NAME}.obc HEADER ${dir}/${L_NAME}.h SOURCE ${dir}/${L_NAME}.cpp ${manifest_args})
  add_library(${target} STATIC ${dir}/${L_NAME}.cpp ${dir}/${L_NAME}.h)
  target_include_directories(${target} PUBLIC ${dir})
  target_link_libraries(${target} PUBLIC vm_core ${L_LIBS})
endfunction()
