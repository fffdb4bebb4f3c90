# The toolchain for a panel's DLL, as installed: MinGW-w64 i686 as the kit was
# built with, and find_package(vesk_panels) finding the Windows kit under this
# prefix's i686-w64-mingw32 folder (this file is in <prefix>/share/vesk_panels).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-i686.cmake)
get_filename_component(vesk_kit_prefix ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
list(APPEND CMAKE_FIND_ROOT_PATH ${vesk_kit_prefix}/${VESK_MINGW_PREFIX})
