# cmake --install: the contract, the bridge and the string library (static),
# vesk-host, and the package an outside project finds with
# find_package(vesk_panels), which brings vesk_add_panel.
include(CMakePackageConfigHelpers)

set(vesk_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vesk_panels)
set(vesk_installed vesk_contract vesk_string vesk_platform vesk_script_helper)
if(TARGET vesk-host)
  list(APPEND vesk_installed vesk-host)
endif()
install(TARGETS ${vesk_installed} EXPORT vesk_panels_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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

configure_package_config_file(cmake/vesk_panelsConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vesk_panelsConfig.cmake INSTALL_DESTINATION ${vesk_package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vesk_panelsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/vesk_panelsConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vesk_panelsConfigVersion.cmake
  cmake/kit/VeskPanels.cmake
  cmake/kit/vesk_check_factory.cmake
  cmake/kit/vesk_module_main.cpp
  cmake/kit/vesk_version.rc.in
  DESTINATION ${vesk_package_dir})
