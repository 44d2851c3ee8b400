# Project-wide helpers: one static library per module, tests labelled per module.
include(GoogleTest)

# Whether the folder <rel> (relative to the source root) takes part under TESSARY_ONLY.
function(tess_selected rel out)
  set(${out} TRUE PARENT_SCOPE)
  if(TESSARY_ONLY)
    set(${out} FALSE PARENT_SCOPE)
    foreach(e ${TESSARY_ONLY})
      string(FIND "${rel}/" "${e}/" a)
      string(FIND "${e}/" "${rel}/" b)
      if(a EQUAL 0 OR b EQUAL 0)
        set(${out} TRUE PARENT_SCOPE)
      endif()
    endforeach()
  endif()
endfunction()

# Adds the folder <rel> (relative to the source root) when it has a CMakeLists.txt.
function(tess_subdir rel)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${rel}/CMakeLists.txt)
    tess_selected(${rel} sel)
    if(sel)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${rel} ${CMAKE_BINARY_DIR}/${rel})
    endif()
  endif()
endfunction()

# Adds every child folder of the current folder that has a CMakeLists.txt.
function(tess_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(c ${children})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${c})
      tess_subdir(${c})
    endif()
  endforeach()
endfunction()

# tess_module(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A module's public headers live in <module>/include.
function(tess_module target)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC ${M_PUBLIC_LIBS} PRIVATE ${M_PRIVATE_LIBS})
endfunction()

# tess_test(<target> LABEL <label> SOURCES ... [LIBS ...] [ENV ...])
# A GoogleTest program whose tests are discovered into CTest under <label>.
function(tess_test target)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  if(TESSARY_SANITIZE)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/asan_defaults.c)
  endif()
  set(env ${T_ENV})
  if(TESSARY_SANITIZE)
    # Leak checking stops the world with ptrace, which the user-mode emulator
    # cannot do; fake stacks would hide frames from the conservative stack scan.
    list(APPEND env "ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0"
                    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  set(props LABELS ${T_LABEL} TIMEOUT 300)
  if(env)
    list(APPEND props ENVIRONMENT "${env}")
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# tess_bench(<target> SOURCES ... [LIBS ...]): a Google Benchmark program.
function(tess_bench target)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(TESSARY_BENCH)
    add_executable(${target} ${B_SOURCES})
    target_link_libraries(${target} PRIVATE ${B_LIBS} benchmark::benchmark)
  endif()
endfunction()
