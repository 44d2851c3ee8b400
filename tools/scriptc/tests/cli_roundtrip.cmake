# Drives the scriptc command line: assemble the sample, dump the block,
# assemble the dump, and require the same bytes. Also dumps the listing.
# Arguments: SCRIPTC (driver), SAMPLE (source), WORK (scratch folder).
file(MAKE_DIRECTORY ${WORK})
function(run)
  execute_process(COMMAND ${SCRIPTC} ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scriptc ${ARGN} failed (${rc}): ${err}")
  endif()
endfunction()
run(asm ${SAMPLE} -o ${WORK}/first.obc)
run(dump ${WORK}/first.obc -o ${WORK}/dump.asm)
run(asm ${WORK}/dump.asm -o ${WORK}/second.obc)
run(dump ${WORK}/first.obc --listing -o ${WORK}/listing.txt)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/first.obc ${WORK}/second.obc RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the dump did not assemble to the same block")
endif()
# A malformed source fails with the line of the error.
file(WRITE ${WORK}/bad.asm ".method m\n.end\n.body m\n  nosuchop\n.end\n")
execute_process(COMMAND ${SCRIPTC} asm ${WORK}/bad.asm -o ${WORK}/bad.obc RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "bad.asm:4: unknown instruction")
  message(FATAL_ERROR "bad source: ${rc} ${err}")
endif()
