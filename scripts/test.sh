#!/usr/bin/env bash
# Usage: scripts/test.sh [STAGE...]   (scripts/test.sh --help lists the stages)
# Installs what is missing, then configures, builds and runs every test suite:
# the layout check, the warnings-as-errors build (with valgrind's memcheck)
# and the sanitizer build, the web panel in headless Chromium, the fuzz
# targets (their corpora replayed, then fuzzed for VESK_FUZZ_SECONDS each),
# the panel scaffold, then the Windows DLL cross-built with MinGW-w64 and
# tested under Wine. A stage that cannot run (its tools cannot be had) fails,
# saying why. Named stages run alone, in the order given; with none, all of
# them run.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=(layout ci asan browser fuzz scaffold win32 package)
usage() {
  cat <<'END'
Usage: scripts/test.sh [STAGE...]
Runs the named stages in the order given; with no stage, all of them in this order:
  layout    clang-format 14 --dry-run --Werror on every tracked C and C++ file
  ci        preset ci: warnings as errors, every suite, valgrind's memcheck
  asan      preset asan: every suite under AddressSanitizer and UBSan
  browser   the web panel in headless Chromium, on the ci build (run ci first)
  fuzz      preset fuzz: every corpus replayed, then each target fuzzed
  scaffold  a panel from scripts/new-panel.sh builds, passes its session and validate
  win32     the Windows DLLs cross-built and every suite run under Wine, then
            vesk-host starting Wine for a DLL, the plug-in runner on the DLLs and
            the same traces three ways (on the ci build, so after ci)
  package   the Debian package from the ci and win32 builds (so after both),
            installed with apt-get; vesk-host and a standalone panel from
            vesk-new-panel (its .so and DLL) tested from it; then purged, and
            nothing of it may be left
VESK_JOBS sets the build and test parallelism (default: the number of processors).
END
}

selected=()
for arg in "$@"; do
  case "$arg" in
    -h | --help) usage; exit 0 ;;
    *)
      if [[ " ${stages[*]} " != *" $arg "* ]]; then
        echo "test.sh: no stage $arg; the stages are: ${stages[*]}" >&2
        exit 2
      fi
      selected+=("$arg")
      ;;
  esac
done
((${#selected[@]})) || selected=("${stages[@]}")
wants() { [[ " ${selected[*]} " == *" $1 "* ]]; }

source scripts/packages.sh
install_missing "${linux_packages[@]}"
jobs=${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The cross-compiler and Wine (windows_packages, scripts/packages.sh). wine32
# is an i386 package, so that architecture is added first. The x86_64
# compiler and wine64 serve the 64-bit vtable check (vtable_x64).
windows_missing_why=""
if wants win32 || wants package; then
  windows_packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64)
  mapfile -t windows_missing < <(missing_packages "${windows_packages[@]}")
  if ((${#windows_missing[@]})); then
    echo "== installing for the Windows suites: ${windows_missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386 &&
      ! $sudo_cmd dpkg --add-architecture i386; then
      windows_missing_why="the i386 architecture could not be added to dpkg"
    elif ! install_missing "${windows_missing[@]}"; then
      windows_missing_why="apt-get could not install ${windows_missing[*]}"
    fi
  fi
fi

# Said before any stage runs, not an hour later.
if [ -n "$windows_missing_why" ]; then
  echo "test.sh: the win32 and package stages cannot run: $windows_missing_why. Install them (as root)," \
    "or name the stages to run without it (scripts/test.sh --help)" >&2
  exit 1
fi

stage_layout() {
  echo "== layout: clang-format"
  local format
  format=$(layout_tool)
  git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 -r "$format" --dry-run --Werror
}

stage_preset() {
  echo "== $1: configure, build, test"
  cmake --preset "$1"
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

# The web panel in a real browser, on the ci build. playwright-core comes
# pinned by its lockfile and drives the system's Chromium: no browser is
# downloaded. Screenshots of each step land in build/ci/browser-artefacts.
stage_browser() {
  echo "== browser: vesk-host serve in headless Chromium"
  if [ ! -x build/ci/bin/vesk-host ]; then
    echo "== browser: runs on the ci build; run the ci stage first (scripts/test.sh ci browser)" >&2
    return 1
  fi
  install_missing "${browser_packages[@]}"
  # Debian's nodejs leaves npm to a package of its own; some setups bundle it.
  command -v npm >/dev/null || install_missing npm
  (cd tests/browser && npm ci --no-audit --no-fund)
  VESK_HOST="$PWD/build/ci/bin/vesk-host" QUENLOR="$PWD/build/ci/bin/Quenlor.so" \
    PANEL_DIR="$PWD/panels/Quenlor" ARTEFACT_DIR="$PWD/build/ci/browser-artefacts" \
    bash -c 'cd tests/browser && node --test'
}

stage_fuzz() {
  stage_preset fuzz
  VESK_JOBS="$jobs" bash scripts/fuzz.sh
}

stage_scaffold() {
  echo "== scaffold: a panel from scripts/new-panel.sh builds, passes its session and validate"
  VESK_JOBS="$jobs" bash scripts/scaffold-check.sh
}

stage_win32() {
  echo "== win32: configure, build, test under Wine"
  cmake --preset win32
  cmake --build --preset win32 -j "$jobs"
  # The same throwaway Wine prefix as the win32 preset. Wine's server and its
  # services start once here, with their output going to a log: the services
  # keep the output of whichever process started them, and a test that did so
  # would hold ctest until they exit.
  export WINEPREFIX="$PWD/build/win32/wineprefix" WINEARCH=win32 WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml="
  local wine_log=build/win32/wine-start.log
  # vtable_x64 runs 64-bit, in a prefix of its own (the path its test uses).
  wine64_env=(env WINEPREFIX="$PWD/build/win32/wineprefix64" WINEARCH=win64)
  stop_wine() {
    wineserver -k 2>/dev/null || true
    "${wine64_env[@]}" wineserver -k 2>/dev/null || true
  }
  trap stop_wine EXIT
  # wineboot -i makes the prefix; its server must have gone before a persistent
  # one can start.
  if ! { wineboot -i && wineserver -w && wineserver -p && wine cmd /c exit &&
    "${wine64_env[@]}" /usr/lib/wine/wine64 wineboot -i && "${wine64_env[@]}" wineserver -w &&
    "${wine64_env[@]}" wineserver -p && "${wine64_env[@]}" /usr/lib/wine/wine64 cmd /c exit; } \
    </dev/null >"$wine_log" 2>&1; then
    cat "$wine_log"
    echo "== win32: Wine did not start" >&2
    return 1
  fi
  ctest --preset win32 -j "$jobs"
  # vesk-host's own Wine set-up (a prefix of its own, made here from nothing,
  # and its server stopped after), and the built DLL told by its header.
  if [ ! -x build/ci/bin/vesk_host_real_wine_test ]; then
    echo "== win32: vesk-host's Wine start is tested on the ci build; run the ci stage first" >&2
    return 1
  fi
  echo "== win32: vesk-host starts the machine's Wine for a DLL"
  build/ci/bin/vesk_host_real_wine_test
  echo "== win32: the plug-in runner on the DLLs under Wine, then the same traces three ways"
  for runner_test in runner_seam_test runner_program_test host_death_test; do
    VESK_TEST_WINE=wine VESK_TEST_WIN32_BIN="$PWD/build/win32/bin" "build/ci/bin/$runner_test" \
      --gtest_brief=1
  done
  bash scripts/same-traces.sh build/ci build/win32
}

stage_package() {
  echo "== package: build, install, use and purge the Debian package"
  install_missing "${package_packages[@]}"
  VESK_JOBS="$jobs" bash scripts/package-check.sh
}

for stage in "${selected[@]}"; do
  case "$stage" in
    layout) stage_layout ;;
    ci | asan) stage_preset "$stage" ;;
    *) "stage_$stage" ;;
  esac
done

echo "== passed: ${selected[*]}"
