# Builds handler_signatures.cpp with the generated tables of TestLib: the
# handlers as declared build and run; a handler whose signature differs from
# its declaration does not compile; a missing handler does not link.
# Arguments: CXX, GEN (folder of TestLib.h/.cpp), VM_INCLUDE and TEST_INCLUDE
# (header folders), SOURCE, WORK.
file(MAKE_DIRECTORY ${WORK})
set(flags -m32 -msse2 -mfpmath=sse -std=c++20)
foreach(dir ${VM_INCLUDE} ${TEST_INCLUDE} ${GEN})
  list(APPEND flags -I${dir})
endforeach()
function(build out)
  execute_process(COMMAND ${CXX} ${flags} ${ARGN} ${SOURCE} ${GEN}/TestLib.cpp -o ${WORK}/${out}
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  set(rc ${rc} PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

build(good)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the handlers as declared do not build: ${err}")
endif()
execute_process(COMMAND ${WORK}/good RESULT_VARIABLE run)
if(NOT run EQUAL 0)
  message(FATAL_ERROR "the program with the tables failed: ${run}")
endif()

build(wrong -DWRONG_SIGNATURE -fsyntax-only)
if(rc EQUAL 0 OR NOT err MATCHES "thingPoke")
  message(FATAL_ERROR "a handler with a different signature compiled: ${rc} ${err}")
endif()

build(missing -DMISSING_HANDLER)
if(rc EQUAL 0 OR NOT err MATCHES "undefined reference.*sharedGetter")
  message(FATAL_ERROR "a missing handler linked: ${rc} ${err}")
endif()
