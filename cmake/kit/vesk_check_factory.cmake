# Run after a panel module is linked: fails the build, and removes the module,
# when it does not export the factory a host looks up.
if(DEFINED OBJDUMP)
  set(lister ${OBJDUMP} -p)
else()
  set(lister ${NM} -D --defined-only)
endif()
execute_process(COMMAND ${lister} ${MODULE} OUTPUT_VARIABLE exports RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not list the exports of ${MODULE} with ${lister}")
endif()
string(REGEX MATCH "[] \t]load_vesk_client_script\r?\n" found "${exports}")
if(NOT found)
  file(REMOVE ${MODULE})
  message(FATAL_ERROR
    "${MODULE} does not export load_vesk_client_script, so no host can load it. "
    "Define it once in the panel's sources, with exactly this signature:\n"
    "  extern \"C\" VESK_EXPORT vesk_client_callback* load_vesk_client_script(\n"
    "      vesk_client_host* host, const char* path) {\n"
    "    return new (std::nothrow) MyPanel(host, path);\n"
    "  }\n"
    "(vesk_factory.h declares it; <new> gives std::nothrow.)")
endif()
