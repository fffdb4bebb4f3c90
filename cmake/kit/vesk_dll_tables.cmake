# Reads the export and import tables of the DLL with objdump -p and fails
# unless it is a 32-bit PE with one export, load_vesk_client_script (no
# underscore, no @n), and imports from Windows system DLLs only.
# Usage: cmake -DOBJDUMP=... -DDLL=... -P vesk_dll_tables.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${rc}")
endif()

set(problems "")
if(NOT dump MATCHES "file format pei-i386" OR NOT dump MATCHES "Magic[\t ]+010b")
  list(APPEND problems "not a 32-bit PE")
endif()

# Exports: the names under "[Ordinal/Name Pointer] Table", up to the blank line.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" names "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${names}")
set(exported "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
  list(APPEND exported "${name}")
endforeach()
if(NOT exported STREQUAL "load_vesk_client_script")
  list(APPEND problems "exports are [${exported}], not just load_vesk_client_script")
endif()

# Imports: every DLL named must be one that every Windows has.
set(system_dlls kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(imported "")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  list(APPEND imported "${name}")
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST system_dlls)
    list(APPEND problems "imports ${name}, which is not a Windows system DLL")
  endif()
endforeach()

# Only our DllMain calls it, so without the import DllMain is not the one
# linked in. (OutputDebugStringA tells nothing: the runtime imports it too.)
if(NOT dump MATCHES "[\t ]DisableThreadLibraryCalls\n")
  list(APPEND problems "does not import DisableThreadLibraryCalls: is DllMain linked in?")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
message(STATUS "${DLL}: 32-bit PE, exports [${exported}], imports [${imported}]")
