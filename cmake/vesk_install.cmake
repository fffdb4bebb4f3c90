# cmake --install: the contract, the bridge and the string library (static),
# the package an outside project finds with find_package(vesk_panels), which
# brings vesk_add_panel, and the runner that vesk-host finds in
# ../lib/vesk-host. The Linux build adds vesk-host and the scaffold command;
# the win32 build installs its own kit under <prefix>/i686-w64-mingw32, its
# toolchain file and the Windows runner, into the same prefix. The Linux build
# also makes the Debian package of both (cpack -G DEB, vesk_cpack.cmake).
include(CMakePackageConfigHelpers)

set(vesk_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vesk_panels)
set(vesk_installed vesk_contract vesk_string vesk_platform vesk_script_helper)
if(TARGET vesk-host)
  list(APPEND vesk_installed vesk-host)
endif()
install(TARGETS ${vesk_installed} EXPORT vesk_panels_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Where vesk-host looks beside itself, for either runner.
install(TARGETS vesk-plugin-runner RUNTIME DESTINATION lib/vesk-host)
install(FILES
  contract/vesk_button_record.h
  contract/vesk_client_callback.h
  contract/vesk_client_host.h
  contract/vesk_commands.h
  contract/vesk_contract_version.h
  contract/vesk_factory.h
  contract/vesk_parsed_message_data.h
  platform/debug_output.h
  platform/vesk_string.h
  platform/vesk_stringlist.h
  platform/vesk_text_view.h
  script_helper/command_text.h
  script_helper/vesk_notices.h
  script_helper/vesk_parent_parameters.h
  script_helper/vesk_parsed_message.h
  script_helper/vesk_script_helper.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vesk_panels)
install(EXPORT vesk_panels_targets NAMESPACE vesk:: DESTINATION ${vesk_package_dir})

# The Windows kit's tests run on the machine, with the native vesk-host and the
# Windows runner of the same prefix.
set(VESK_KIT_HOST ${CMAKE_INSTALL_BINDIR}/vesk-host)
set(VESK_KIT_RUNNER_WIN32 lib/vesk-host/vesk-plugin-runner.exe)
configure_package_config_file(cmake/vesk_panelsConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vesk_panelsConfig.cmake INSTALL_DESTINATION ${vesk_package_dir}
  PATH_VARS VESK_KIT_HOST VESK_KIT_RUNNER_WIN32)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vesk_panelsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/vesk_panelsConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vesk_panelsConfigVersion.cmake
  cmake/kit/VeskPanels.cmake
  cmake/kit/vesk_check_factory.cmake
  cmake/kit/vesk_dll_tables.cmake
  cmake/kit/vesk_module_main.cpp
  cmake/kit/vesk_version.rc.in
  DESTINATION ${vesk_package_dir})

if(MINGW)
  install(FILES cmake/mingw-w64-i686.cmake cmake/kit/vesk-mingw-w64-i686.cmake
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/vesk_panels)
else()
  install(PROGRAMS scripts/new-panel.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME vesk-new-panel)
  install(FILES cmake/kit/standalone-panel.sh DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/vesk_panels)
  include(${CMAKE_CURRENT_LIST_DIR}/vesk_cpack.cmake)
endif()
