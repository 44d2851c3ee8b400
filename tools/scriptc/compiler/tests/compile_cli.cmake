# Drives `scriptc compile`: a library block, a program of two files that
# imports it (with a class manifest and native lines), and errors that name
# the file they are in. Arguments: SCRIPTC (driver), WORK (scratch folder).
file(MAKE_DIRECTORY ${WORK})
function(compile expect_rc)
  execute_process(COMMAND ${SCRIPTC} compile ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "scriptc compile ${ARGN} gave ${rc}, not ${expect_rc}: ${err}")
  endif()
  set(err "${err}" PARENT_SCOPE)
endfunction()

file(WRITE ${WORK}/lib.es "package lib { public class Base { protected function step():int { return 1; } } }\n")
compile(0 ${WORK}/lib.es -o ${WORK}/lib.obc)

file(WRITE ${WORK}/one.es "package app { public class A extends lib.Base { override protected function step():int { return 2; } } }\n")
file(WRITE ${WORK}/two.es "package app {\n  public class B extends A { [native(handler=\"B_n\")] native public function n(x:int):Number; }\n}\n")
file(WRITE ${WORK}/classes.txt "app.A\napp.B\n")
compile(0 ${WORK}/one.es ${WORK}/two.es -o ${WORK}/app.obc --import ${WORK}/lib.obc
        --classes ${WORK}/classes.txt --natives ${WORK}/app.natives)
file(READ ${WORK}/app.natives natives)
if(NOT natives STREQUAL "native app::B/n kind 1 handler B_n\n")
  message(FATAL_ERROR "native lines: ${natives}")
endif()

# Without the import the base is unknown; errors name their file and place.
compile(1 ${WORK}/one.es ${WORK}/two.es -o ${WORK}/bad.obc)
if(NOT err MATCHES "one.es:1:[0-9]+: type 'lib.Base' is not defined")
  message(FATAL_ERROR "error text: ${err}")
endif()
file(WRITE ${WORK}/broken.es "var ok = 1;\nvar = 2;\n")
compile(1 ${WORK}/lib.es ${WORK}/broken.es -o ${WORK}/bad.obc)
if(NOT err MATCHES "broken.es:2:5: ")
  message(FATAL_ERROR "error text: ${err}")
endif()
compile(1 ${WORK}/lib.es -o ${WORK}/bad.obc --import ${WORK}/classes.txt)
compile(2 -o ${WORK}/bad.obc)
