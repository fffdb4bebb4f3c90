# shellcheck shell=bash
# Sourced by new-panel.sh (vesk-new-panel): write_standalone DIR NAME PREFIX
# writes what makes the panel already in DIR a repository of its own, built
# against the vesk-panels package installed in PREFIX: its CMakeLists, the
# presets of its .so and its DLL, and its test command. panel_call NAME
# prints the panel's vesk_add_panel call, in this tree and in its own alike.

panel_call() {
  local name=$1
  cat <<EOF
vesk_add_panel($name
  SOURCES $name.cpp module.cpp
  PANEL_FILES $name.vesk_ui
  SESSIONS sessions/toggle.session
  VERSION 1.0.0.0
  DESCRIPTION "$name panel")
EOF
}

write_standalone() {
  local dir=$1 name=$2 prefix=$3 lower json_prefix
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
  json_prefix=$(sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' <<<"$prefix")

  cat >"$dir/CMakeLists.txt" <<EOF
# The $name panel: $name.so for Linux (preset so) and $name.dll for 32-bit
# Windows (preset dll), built against the installed vesk-panels package.
cmake_minimum_required(VERSION 3.25)
project(${lower}_panel LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
add_compile_options(-Wall -Wextra -Wpedantic)

find_package(vesk_panels 1 REQUIRED)
enable_testing()
$(panel_call "$name")
EOF

  cat >"$dir/CMakePresets.json" <<EOF
{
  "version": 6,
  "cmakeMinimumRequired": {"major": 3, "minor": 25, "patch": 0},
  "configurePresets": [
    {
      "name": "vesk",
      "hidden": true,
      "cacheVariables": {
        "CMAKE_BUILD_TYPE": "RelWithDebInfo",
        "CMAKE_COMPILE_WARNING_AS_ERROR": "ON",
        "CMAKE_PREFIX_PATH": "$json_prefix"
      }
    },
    {
      "name": "so",
      "inherits": "vesk",
      "displayName": "$name.so for Linux",
      "binaryDir": "\${sourceDir}/build/so"
    },
    {
      "name": "dll",
      "inherits": "vesk",
      "displayName": "$name.dll for 32-bit Windows (MinGW-w64 i686), tested under Wine",
      "binaryDir": "\${sourceDir}/build/dll",
      "toolchainFile": "$json_prefix/share/vesk_panels/vesk-mingw-w64-i686.cmake"
    }
  ],
  "buildPresets": [
    {"name": "so", "configurePreset": "so"},
    {"name": "dll", "configurePreset": "dll"}
  ],
  "testPresets": [
    {
      "name": "so",
      "configurePreset": "so",
      "output": {"outputOnFailure": true, "outputJUnitFile": "\${sourceDir}/build/so/junit.xml"},
      "execution": {"noTestsAction": "error"}
    },
    {
      "name": "dll",
      "configurePreset": "dll",
      "output": {"outputOnFailure": true, "outputJUnitFile": "\${sourceDir}/build/dll/junit.xml"},
      "execution": {"noTestsAction": "error"}
    }
  ]
}
EOF

  cat >"$dir/test.sh" <<'EOF'
#!/usr/bin/env bash
# The panel's test command, for a terminal or CI: builds the .so and the DLL
# and runs their tests, each session and validate --strict, the DLL in the
# Windows runner under Wine. JUnit reports: build/so/junit.xml, build/dll/junit.xml.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  cat <<'END'
Usage: bash test.sh [so] [dll]
Builds and tests the named presets in turn; with none, both:
  so    the Linux module, its sessions and validate --strict, in process
  dll   the 32-bit Windows DLL (MinGW-w64), its sessions and validate --strict
        in the Windows runner under Wine
  -h, --help  show this help
JOBS sets the build and test parallelism (default: the number of processors).
Each preset's JUnit report is build/PRESET/junit.xml.
END
}

presets=()
for arg in "$@"; do
  case "$arg" in
    -h | --help)
      usage
      exit 0
      ;;
    so | dll) presets+=("$arg") ;;
    *)
      echo "test.sh: no preset $arg; the presets are: so dll" >&2
      exit 2
      ;;
  esac
done
((${#presets[@]})) || presets=(so dll)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

for preset in "${presets[@]}"; do
  echo "== $preset: configure, build, test"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== passed: ${presets[*]}"
EOF
  chmod +x "$dir/test.sh"

  printf 'build/\n' >"$dir/.gitignore"
}
