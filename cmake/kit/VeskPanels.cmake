# vesk_add_panel(NAME SOURCES ... [PANEL_FILES ...] [SESSIONS ...]
#                [VERSION a.b.c.d] [DESCRIPTION text])
#
# Builds the panel NAME as a module a host loads: NAME.so or NAME.dll (no
# prefix), the string library, the bridge and (on Windows) the C++ runtime
# inside it, exporting load_vesk_client_script alone, with a version record on
# Windows from VERSION and DESCRIPTION. Its sources also form the object
# library <name>_panel (lower case), for the panel's own unit tests.
# PANEL_FILES are copied to <build>/panel_files/NAME, which the target property
# VESK_PANEL_DIR names. Where vesk-host is built, each of SESSIONS becomes the
# test session.NAME.<file> (run --strict on the module and that directory), and
# validate.NAME checks the module with vesk-host validate --strict. In a build
# for 32-bit Windows dll_tables.NAME reads the DLL's export and import tables,
# and the session and validate tests run as session.NAME.<file>.dll and
# validate.NAME.dll, on the DLL in the Windows runner under Wine, by the native
# vesk-host VESK_HOST_PROGRAM names.

if(WIN32 AND NOT CMAKE_RC_COMPILER_LOADED)
  enable_language(RC)
endif()

set(VESK_PANELS_KIT_DIR ${CMAKE_CURRENT_LIST_DIR})

# The DLL tests need programs of the machine, not of the target: a native
# vesk-host, and the Windows runner it starts under Wine (this build's own, or
# the one installed beside that vesk-host).
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(VESK_HOST_PROGRAM "${VESK_HOST_PROGRAM_DEFAULT}" CACHE FILEPATH
      "the native vesk-host that runs the session and validate tests of the DLLs")
  if(NOT VESK_HOST_PROGRAM)
    message(WARNING "VESK_HOST_PROGRAM is not set: the DLL session and validate tests will fail "
                    "until it names a native vesk-host (-DVESK_HOST_PROGRAM=PATH)")
  endif()
endif()

function(vesk_add_panel name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;DESCRIPTION" "SOURCES;PANEL_FILES;SESSIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vesk_add_panel(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}; "
                        "it takes SOURCES, PANEL_FILES, SESSIONS, VERSION and DESCRIPTION")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "vesk_add_panel(${name}): give the panel's sources after SOURCES")
  endif()
  if(NOT DEFINED arg_VERSION)
    set(arg_VERSION 1.0.0.0)
  endif()
  if(NOT arg_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "vesk_add_panel(${name}): VERSION ${arg_VERSION} is not 1 to 4 numbers "
                        "joined by dots, such as 1.0.0.1")
  endif()
  string(REPLACE "." ";" version_parts "${arg_VERSION}")
  list(LENGTH version_parts version_count)
  while(version_count LESS 4)
    list(APPEND version_parts 0)
    math(EXPR version_count "${version_count} + 1")
  endwhile()
  foreach(part ${version_parts})
    if(part GREATER 65535)
      message(FATAL_ERROR "vesk_add_panel(${name}): VERSION ${arg_VERSION}: each number must be "
                          "at most 65535")
    endif()
  endforeach()
  if(NOT DEFINED arg_DESCRIPTION)
    set(arg_DESCRIPTION "${name} panel")
  endif()

  string(TOLOWER "${name}" lower)
  set(objects ${lower}_panel)
  add_library(${objects} OBJECT ${arg_SOURCES})
  target_include_directories(${objects} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${objects} PUBLIC vesk::script_helper)
  # Every source sees the factory's declaration, so a definition with another
  # signature fails to compile right there, and one without extern "C" or the
  # export attribute still gets both.
  target_compile_options(${objects} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:$<IF:$<CXX_COMPILER_ID:MSVC>,/FI,-include> vesk_factory.h>")
  set_target_properties(${objects} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(${name} MODULE ${VESK_PANELS_KIT_DIR}/vesk_module_main.cpp)
  target_link_libraries(${name} PRIVATE ${objects})
  if(TARGET vesk_warnings)
    target_link_libraries(${objects} PRIVATE vesk_warnings)
    target_link_libraries(${name} PRIVATE vesk_warnings)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(MINGW)
    # Nothing beside the DLL but Windows system DLLs.
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  elseif(NOT WIN32)
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
    # Clang's sanitizer runtime lives in the program that loads the module.
    if(NOT (VESK_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
  if(WIN32)
    list(JOIN version_parts ", " rc_version)
    string(REPLACE "\"" "\"\"" rc_description "${arg_DESCRIPTION}")
    set(rc_name "${name}")
    configure_file(${VESK_PANELS_KIT_DIR}/vesk_version.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc @ONLY)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
  endif()

  # A module without the factory loads but cannot be used: say so while
  # building, and remove it so nothing runs it.
  if(WIN32)
    set(export_lister -DOBJDUMP=${CMAKE_OBJDUMP})
  else()
    set(export_lister -DNM=${CMAKE_NM})
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} ${export_lister} -DMODULE=$<TARGET_FILE:${name}>
            -P ${VESK_PANELS_KIT_DIR}/vesk_check_factory.cmake
    VERBATIM)

  set(panel_dir ${CMAKE_BINARY_DIR}/panel_files/${name})
  set(copies)
  foreach(file ${arg_PANEL_FILES})
    get_filename_component(source ${file} ABSOLUTE)
    get_filename_component(file_name ${file} NAME)
    add_custom_command(OUTPUT ${panel_dir}/${file_name}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${panel_dir}/${file_name}
      DEPENDS ${source} VERBATIM)
    list(APPEND copies ${panel_dir}/${file_name})
  endforeach()
  add_custom_target(${name}_panel_files ALL DEPENDS ${copies})
  file(MAKE_DIRECTORY ${panel_dir})
  add_dependencies(${name} ${name}_panel_files)
  set_target_properties(${name} PROPERTIES VESK_PANEL_DIR ${panel_dir})

  if(WIN32 AND CMAKE_CROSSCOMPILING)
    _vesk_add_dll_tests(${name} ${panel_dir} ${arg_SESSIONS})
  elseif(TARGET vesk::vesk-host AND NOT CMAKE_CROSSCOMPILING)
    foreach(session ${arg_SESSIONS})
      get_filename_component(session_path ${session} ABSOLUTE)
      get_filename_component(session_name ${session} NAME_WE)
      add_test(NAME session.${name}.${session_name}
        COMMAND $<TARGET_FILE:vesk::vesk-host> run --strict -p ${panel_dir}
                $<TARGET_FILE:${name}> ${session_path})
    endforeach()
    add_test(NAME validate.${name}
      COMMAND $<TARGET_FILE:vesk::vesk-host> validate --strict $<TARGET_FILE:${name}>
              -p ${panel_dir})
  endif()
endfunction()

function(_vesk_add_dll_tests name panel_dir)
  # One export, undecorated; imports from Windows system DLLs only.
  if(CMAKE_OBJDUMP)
    add_test(NAME dll_tables.${name}
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:${name}>
              -P ${VESK_PANELS_KIT_DIR}/vesk_dll_tables.cmake)
  endif()

  set(runner "")
  if(TARGET vesk-plugin-runner)
    # This tree's runner: building the panel builds it, so its tests can run.
    add_dependencies(${name} vesk-plugin-runner)
    set(runner --runner-win32 $<TARGET_FILE:vesk-plugin-runner>)
  elseif(VESK_RUNNER_WIN32_PROGRAM)
    set(runner --runner-win32 ${VESK_RUNNER_WIN32_PROGRAM})
  endif()
  # An empty VESK_HOST_PROGRAM still registers the tests, so they fail saying
  # what is missing rather than vanish.
  set(host "${VESK_HOST_PROGRAM}")
  if(NOT host)
    set(host vesk-host-not-set-see-VESK_HOST_PROGRAM)
  endif()
  set(tests)
  foreach(session ${ARGN})
    get_filename_component(session_path ${session} ABSOLUTE)
    get_filename_component(session_name ${session} NAME_WE)
    add_test(NAME session.${name}.${session_name}.dll
      COMMAND ${host} run --strict ${runner} -p ${panel_dir} $<TARGET_FILE:${name}>
              ${session_path})
    list(APPEND tests session.${name}.${session_name}.dll)
  endforeach()
  add_test(NAME validate.${name}.dll
    COMMAND ${host} validate --strict ${runner} $<TARGET_FILE:${name}> -p ${panel_dir})
  list(APPEND tests validate.${name}.dll)
  # Wine's first start in a fresh prefix takes a while on a busy machine.
  set_tests_properties(${tests} PROPERTIES TIMEOUT 300)
endfunction()
