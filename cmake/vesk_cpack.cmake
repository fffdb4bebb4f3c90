# cpack -G DEB: one package, vesk-panels, from the install rules of this Linux
# build and of the win32 build (VESK_WIN32_BUILD) into the same prefix: CPack
# installs each build in turn (CPACK_INSTALL_CMAKE_PROJECTS), so the two
# separate CMake builds need no third one that wraps them.
set(VESK_WIN32_BUILD ${PROJECT_SOURCE_DIR}/build/win32 CACHE PATH
    "the win32 build whose Windows kit and runner the package holds")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk-panels)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vesk panels maintainers <vesk-panels@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "script-panel plug-in kit and panel host emulator (vesk-host), for .so and 32-bit DLL panels")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "vesk-host runs, traces, validates and serves script-panel plug-in modules, a Linux .so in\n"
  "process or in the native runner, a 32-bit Windows DLL in the Windows runner under Wine.\n"
  "The panel kit (contract, bridge, string library and the CMake package vesk_panels) builds\n"
  "a panel's .so and, with MinGW-w64, its DLL; vesk-new-panel writes a panel repository.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries vesk-host links, from dpkg-shlibdeps; Wine for the DLLs, whose
# 32-bit half is what runs a 32-bit DLL (plain wine may bring wine64 alone).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "wine, wine32:i386")
# Building a panel: the Linux kit needs CMake and g++, the Windows kit MinGW.
# A crash's source lines come from llvm's llvm-symbolizer and --debug attaches
# gdb; without them vesk-host still works and says what is missing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "cmake (>= 3.25), g++, g++-mingw-w64-i686-posix, binutils-mingw-w64-i686, llvm, gdb")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/vesk_cpack_projects.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vesk_cpack_projects.cmake.in
               ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
include(CPack)
