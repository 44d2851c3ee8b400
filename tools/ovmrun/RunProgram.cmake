# Runs one compiled test program with the development runner and checks it:
#   cmake -DRUNNER=<ovmrun> -DPROGRAM=<dir>/<name>.es -P RunProgram.cmake
# - standard output must equal <name>.out exactly (no file: no output);
# - with <name>.err the runner must exit with 1 and the first line of its
#   standard error must equal the first line of <name>.err; without it, the
#   runner must exit with 0;
# - each line NAME=VALUE of <name>.env is set in the runner's environment
#   (blank lines and lines starting with '#' are skipped).
cmake_minimum_required(VERSION 3.20)
if(NOT RUNNER OR NOT PROGRAM)
  message(FATAL_ERROR "usage: cmake -DRUNNER=ovmrun -DPROGRAM=file.es -P RunProgram.cmake")
endif()
get_filename_component(dir ${PROGRAM} DIRECTORY)
get_filename_component(name ${PROGRAM} NAME_WLE)
set(base ${dir}/${name})

set(env)
if(EXISTS ${base}.env)
  file(STRINGS ${base}.env lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[A-Za-z_][A-Za-z0-9_]*=")
      list(APPEND env "${line}")
    elseif(NOT line MATCHES "^[ \t]*(#.*)?$")
      message(FATAL_ERROR "${base}.env: not NAME=VALUE: ${line}")
    endif()
  endforeach()
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env} ${RUNNER} ${PROGRAM}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE rc
  TIMEOUT 100)

set(expected "")
if(EXISTS ${base}.out)
  file(READ ${base}.out expected)
endif()

set(problems "")
if(EXISTS ${base}.err)
  file(STRINGS ${base}.err expected_err LIMIT_COUNT 1)
  string(REGEX REPLACE "\n.*" "" first_err "${err}")
  if(NOT rc STREQUAL "1")
    string(APPEND problems "exit code ${rc}, expected 1 (an uncaught error)\n")
  endif()
  if(NOT first_err STREQUAL expected_err)
    string(APPEND problems "first line of standard error:\n  got:      ${first_err}\n  expected: ${expected_err}\n")
  endif()
elseif(NOT rc STREQUAL "0")
  string(APPEND problems "exit code ${rc}, expected 0\n")
endif()

if(NOT out STREQUAL expected)
  # The first line that differs, then both texts in full.
  string(REPLACE ";" "\\;" out_list "${out}")
  string(REPLACE "\n" ";" out_list "${out_list}")
  string(REPLACE ";" "\\;" exp_list "${expected}")
  string(REPLACE "\n" ";" exp_list "${exp_list}")
  list(LENGTH out_list n_out)
  list(LENGTH exp_list n_exp)
  set(line 0)
  while(line LESS n_out AND line LESS n_exp)
    list(GET out_list ${line} a)
    list(GET exp_list ${line} b)
    if(NOT a STREQUAL b)
      break()
    endif()
    math(EXPR line "${line} + 1")
  endwhile()
  set(got_line "<end of output>")
  set(exp_line "<end of output>")
  if(line LESS n_out)
    list(GET out_list ${line} got_line)
  endif()
  if(line LESS n_exp)
    list(GET exp_list ${line} exp_line)
  endif()
  math(EXPR shown "${line} + 1")
  string(APPEND problems "standard output differs at line ${shown}:\n  got:      ${got_line}\n  expected: ${exp_line}\n"
         "---- standard output ----\n${out}---- expected ----\n${expected}")
endif()

if(problems)
  message(NOTICE "${PROGRAM}\n${problems}---- standard error ----\n${err}")
  message(FATAL_ERROR "${name}: unexpected result")
endif()
