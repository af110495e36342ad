# Fails when MODULE carries debug data (.debug_* sections, or the stabs and
# symbol sections of older toolchains): the module that ships is stripped.
#   cmake -DMODULE=cadenzo.kvx -DOBJDUMP=objdump -P check_module_stripped.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -h ${MODULE} OUTPUT_VARIABLE sections RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} cannot read the sections of ${MODULE}")
endif()
string(REGEX MATCHALL "\n +[0-9]+ +(\\.debug[^ \t\n]*|\\.stab[^ \t\n]*|\\.symtab|\\.strtab)" found "${sections}")
list(TRANSFORM found REPLACE "^\n +[0-9]+ +" "")
if(found)
  list(LENGTH found count)
  list(JOIN found ", " names)
  message(FATAL_ERROR "${MODULE} carries ${count} sections of debug data: ${names}")
endif()
message(STATUS "${MODULE}: no debug sections")
