# Project-wide helpers: one static library per module, tests labelled per module.
include(GoogleTest)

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
