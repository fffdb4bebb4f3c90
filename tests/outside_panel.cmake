# Installs the build into a fresh prefix, then configures, builds and tests
# the panel project in outside_panel/ against that prefix alone, runs it out of
# process with the installed vesk-host and runner; then builds
# it with each broken factory and expects the build to fail, saying why.
# Usage: cmake -DBUILD=<build dir> -DWORK=<scratch dir> -DCXX=<compiler>
#              [-DFLAGS=<compile and link flags>] -P outside_panel.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(JOIN " " shown ${ARGN})
    message(FATAL_ERROR "failed (${status}): ${shown}")
  endif()
endfunction()

function(configure build factory)
  run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/outside_panel -B ${build}
      -DCMAKE_PREFIX_PATH=${WORK}/prefix -DCMAKE_CXX_COMPILER=${CXX}
      "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_MODULE_LINKER_FLAGS=${FLAGS}"
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DBEACON_FACTORY=${factory})
endfunction()

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
configure(${WORK}/build factory.cpp)
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/build --output-on-failure --no-tests=error)
# The installed vesk-host finds the installed runner beside itself, as serve needs.
run(${WORK}/prefix/bin/vesk-host run --strict --out-of-process -p ${WORK}/build/panel_files/Beacon
    ${WORK}/build/Beacon.so ${CMAKE_CURRENT_LIST_DIR}/outside_panel/beacon.session)

# Each broken factory, and what the failed build must say.
set(none_says "does not export load_vesk_client_script")
set(char_path_says "does not export load_vesk_client_script")
set(returns_panel_says "vesk_factory.h")
foreach(case none char_path returns_panel)
  configure(${WORK}/broken-${case} broken/${case}.cpp)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/broken-${case}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # CMake wraps long messages, so any run of blanks may have become a line end.
  string(REGEX REPLACE "[.]" "[.]" pattern "${${case}_says}")
  string(REGEX REPLACE " " "[ \t\r\n]+" pattern "${pattern}")
  string(REGEX MATCH "${pattern}" said "${out}")
  if(status EQUAL 0 OR NOT said)
    message(FATAL_ERROR "broken/${case}.cpp: the build should fail saying "
                        "\"${${case}_says}\"; it gave ${status}:\n${out}")
  endif()
  file(GLOB left ${WORK}/broken-${case}/Beacon.so)
  if(left)
    message(FATAL_ERROR "broken/${case}.cpp: the unusable module was left behind: ${left}")
  endif()
  message(STATUS "broken/${case}.cpp: the build failed, saying \"${${case}_says}\"")
endforeach()
