# Script mode: `cmake -P ScriptC.cmake join OUT IN...` writes the files IN,
# in order, into OUT.
if(CMAKE_SCRIPT_MODE_FILE)
  if(CMAKE_ARGC LESS 6 OR NOT CMAKE_ARGV3 STREQUAL "join")
    message(FATAL_ERROR "usage: cmake -P ScriptC.cmake join OUT IN...")
  endif()
  set(text "")
  math(EXPR last "${CMAKE_ARGC} - 1")
  foreach(i RANGE 5 ${last})
    file(READ "${CMAKE_ARGV${i}}" part)
    string(APPEND text "${part}")
  endforeach()
  file(WRITE "${CMAKE_ARGV4}" "${text}")
  return()
endif()

# Folders that generate blocks may include this file before tools/scriptc
# does; the functions are defined once.
set(SCRIPTC_CMAKE_FILE ${CMAKE_CURRENT_LIST_FILE} CACHE INTERNAL "The scriptc build functions")
include_guard(GLOBAL)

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

# A static library <target> over the block <dir>/<name>.obc and the native
# tables written for it with the manifest given after the folder, if any.
function(_scriptc_block_library target name dir)
  set(manifest_args)
  if(ARGC GREATER 3)
    set(manifest_args MANIFEST ${ARGV3})
  endif()
  scriptc_natives(BLOCK ${dir}/${name}.obc HEADER ${dir}/${name}.h SOURCE ${dir}/${name}.cpp ${manifest_args})
  add_library(${target} STATIC ${dir}/${name}.cpp ${dir}/${name}.h)
  target_include_directories(${target} PUBLIC ${dir})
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
  _scriptc_block_library(${target} ${L_NAME} ${dir} ${L_MANIFEST})
  target_link_libraries(${target} PUBLIC vm_core ${L_LIBS})
endfunction()

# scriptc_add_source_library(<target> NAME <name> SOURCES <file>... CLASSES <classes.txt>
#                            MANIFEST <file>... [LIBS ...])
# A static library holding a block compiled from script sources and its
# native tables. The sources are compiled in the order given into one block
# with one script; CLASSES lists the classes in index order. The native-table
# manifest is the MANIFEST files joined in order (library name, C++
# namespace, includes, class and script records) followed by the `native` lines that the compiler writes
# for the block's native methods (<name>.natives beside the generated
# <name>.obc, <name>.h and <name>.cpp). The variable <target>_BLOCK names the
# block file. LIBS are what the handlers and creators need.
function(scriptc_add_source_library target)
  cmake_parse_arguments(L "" "NAME;CLASSES" "SOURCES;LIBS;MANIFEST" ${ARGN})
  if(NOT L_NAME OR NOT L_SOURCES OR NOT L_CLASSES OR NOT L_MANIFEST)
    message(FATAL_ERROR "scriptc_add_source_library(${target}) needs NAME, SOURCES, CLASSES and MANIFEST")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/scriptc_gen/${target})
  file(MAKE_DIRECTORY ${dir})
  set(sources)
  foreach(s ${L_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  get_filename_component(classes ${L_CLASSES} ABSOLUTE)
  set(heads)
  foreach(m ${L_MANIFEST})
    get_filename_component(abs ${m} ABSOLUTE)
    list(APPEND heads ${abs})
  endforeach()
  scriptc_command(SCRIPTC_RUN)
  add_custom_command(
    OUTPUT ${dir}/${L_NAME}.obc ${dir}/${L_NAME}.natives
    COMMAND ${SCRIPTC_RUN} compile ${sources} -o ${dir}/${L_NAME}.obc
            --classes ${classes} --natives ${dir}/${L_NAME}.natives
    DEPENDS scriptc ${sources} ${classes}
    COMMENT "Compiling ${L_NAME}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${dir}/${L_NAME}.manifest
    COMMAND ${CMAKE_COMMAND} -P ${SCRIPTC_CMAKE_FILE} join ${dir}/${L_NAME}.manifest ${heads} ${dir}/${L_NAME}.natives
    DEPENDS ${heads} ${dir}/${L_NAME}.natives
    COMMENT "Writing the native-table manifest of ${L_NAME}"
    VERBATIM)
  _scriptc_block_library(${target} ${L_NAME} ${dir} ${dir}/${L_NAME}.manifest)
  target_link_libraries(${target} PUBLIC ${L_LIBS})
  set(${target}_BLOCK ${dir}/${L_NAME}.obc PARENT_SCOPE)
endfunction()
