# Fails unless MODULE is the DLL the editor loads: a PE32 DLL for i386 whose
# one export is GetFilterTable, undecorated, that imports from no DLL beyond
# those every Windows has, and that carries vector code chosen at run time.
#   cmake -DMODULE=cadenzo.kvx -DOBJDUMP=i686-w64-mingw32-objdump -P check_pe32_module.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls kernel32.dll msvcrt.dll)

execute_process(COMMAND ${OBJDUMP} -f -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${MODULE}")
endif()
set(faults "")
if(NOT dump MATCHES "file format pei-i386")
  list(APPEND faults "not a PE image for i386")
endif()
if(NOT dump MATCHES "architecture: i386[,\n]")
  list(APPEND faults "machine is not i386")
endif()
if(NOT dump MATCHES "Magic[ \t]+010b[ \t]+\\(PE32\\)")
  list(APPEND faults "not PE32")
endif()
string(REGEX MATCH "Characteristics 0x[0-9a-f]+\n(\t[^\n]*\n)*" characteristics "${dump}")
if(NOT characteristics MATCHES "\tDLL\n")
  list(APPEND faults "not a DLL")
endif()

# Exports: the count in the export address table, and the name table.
string(REGEX MATCH "Export Address Table[ \t]+([0-9a-f]+)\n" _ "${dump}")
set(export_count "${CMAKE_MATCH_1}")
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[[ 0-9]+\\] [^\n]+\n)*" name_table "${dump}")
string(REGEX MATCHALL "\t\\[[ 0-9]+\\] [^\n]+" names "${name_table}")
list(TRANSFORM names REPLACE "^\t\\[[ 0-9]+\\] " "")
if(NOT export_count STREQUAL "00000001" OR NOT names STREQUAL "GetFilterTable")
  list(APPEND faults "exports [${names}] (${export_count} in the address table), not GetFilterTable alone")
endif()

# Imports: every DLL named in the import tables.
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
list(TRANSFORM import_lines REPLACE "^DLL Name: " "")
foreach(dll IN LISTS import_lines)
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST system_dlls)
    list(APPEND faults "imports ${dll}, which not every Windows has")
  endif()
endforeach()

# The vector variants are in the module (xmm registers) and the processor is
# asked at run time which of them it can run (cpuid).
execute_process(COMMAND ${OBJDUMP} -d ${MODULE} OUTPUT_VARIABLE code RESULT_VARIABLE failed)
if(failed OR NOT code MATCHES "%xmm[0-7]")
  list(APPEND faults "no SSE2 code: the vector variants are missing")
endif()
if(NOT code MATCHES "\tcpuid")
  list(APPEND faults "no cpuid: nothing chooses the variant at run time")
endif()

if(faults)
  list(JOIN faults "; " text)
  message(FATAL_ERROR "${MODULE}: ${text}")
endif()
list(JOIN import_lines ", " imports)
message(STATUS "${MODULE}: PE32 DLL, machine i386, exports GetFilterTable only, imports ${imports}")
