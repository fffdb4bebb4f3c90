#!/usr/bin/env bash
# Usage: scripts/run-panel.sh [--dll] [--web] [PANEL] [vesk-host arguments...]
# Installs what is missing, builds the dev preset and starts vesk-host on the
# panel's module and its panel files (PANEL defaults to Quenlor; any folder of
# panels/ is one): interactive on a terminal, session lines from standard
# input otherwise. Further arguments go to "vesk-host run" (a session file,
# --strict). With --web it runs "vesk-host serve" instead and prints the
# address of the web panel; further arguments then go to serve (--port,
# --speed, --watch). With --dll it also builds the win32 preset's DLL and
# Windows runner and runs the DLL, under Wine, instead of the .so. Build
# output goes to standard error, so what is piped out is the trace alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

panels() { (cd "$root/panels" && ls -d -- */ | tr -d / | tr '\n' ' '); }

web=""
dll=""
while [ $# -gt 0 ] && { [ "$1" = --web ] || [ "$1" = --dll ]; }; do
  if [ "$1" = --web ]; then web=1; else dll=1; fi
  shift
done

panel=Quenlor
if [ $# -gt 0 ] && [[ $1 =~ ^[A-Z][A-Za-z0-9]*$ ]] && [ ! -e "$1" ]; then
  if [ ! -f "$root/panels/$1/CMakeLists.txt" ]; then
    echo "run-panel.sh: no panel $1 in panels/; the panels are: $(panels)" >&2
    exit 2
  fi
  panel=$1
  shift
fi

source "$root/scripts/packages.sh"
install_missing "${linux_packages[@]}"

module="$root/build/dev/bin/$panel.so"
if [ -n "$dll" ]; then
  # wine32 is an i386 package, so that architecture comes first.
  if [ -n "$(missing_packages "${windows_packages[@]}")" ] &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo_cmd dpkg --add-architecture i386
  fi
  install_missing "${windows_packages[@]}"
  module="$root/build/win32/bin/$panel.dll"
fi

jobs=${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}
(
  cd "$root"
  cmake --preset dev
  cmake --build --preset dev -j "$jobs" --target vesk-host "$panel"
  if [ -n "$dll" ]; then
    cmake --preset win32
    targets=("$panel")
    # The Windows runner, once the tree has it; vesk-host says so otherwise.
    if cmake --build --preset win32 --target help | grep -qw vesk-plugin-runner; then
      targets+=(vesk-plugin-runner)
    fi
    cmake --build --preset win32 -j "$jobs" --target "${targets[@]}"
  fi
) >&2

if [ -n "$web" ]; then
  exec "$root/build/dev/bin/vesk-host" serve "$module" --panels "$root/panels/$panel" "$@"
fi
exec "$root/build/dev/bin/vesk-host" run "$module" --panels "$root/panels/$panel" "$@"
