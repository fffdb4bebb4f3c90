#!/usr/bin/env bash
# Installs what is missing, builds the dev preset and starts vesk-host on a
# panel's module and its panel files (scripts/run-panel.sh --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  cat <<'END'
Usage: bash scripts/run-panel.sh [--dll] [--web] [PANEL] [vesk-host arguments...]
Builds the dev preset and runs vesk-host on PANEL's module (default Quenlor; any
folder of panels/ is a panel): interactive on a terminal, session lines from
standard input otherwise. Build output goes to standard error, so what is piped
out is the trace alone.
  --dll      also build the win32 preset's PANEL.dll and the Windows runner, and
             run the DLL under Wine instead of the .so (installs the Windows
             tools when they are missing)
  --web      run "vesk-host serve" and print the address of the web panel
             instead of "vesk-host run"
  -h, --help show this help
Further arguments go to "vesk-host run" (a session file, --strict) or, with
--web, to "vesk-host serve" (--port, --speed, --watch).
VESK_JOBS sets the build parallelism (default: the number of processors).
Example: printf 'press CCU_4\nquit\n' | bash scripts/run-panel.sh --dll
END
}

panels() { (cd "$root/panels" && ls -d -- */ | tr -d / | tr '\n' ' '); }

web=""
dll=""
while [ $# -gt 0 ]; do
  case "$1" in
    --web) web=1 ;;
    --dll) dll=1 ;;
    -h | --help) usage; exit 0 ;;
    *) break ;;
  esac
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
    cmake --build --preset win32 -j "$jobs" --target "$panel" vesk-plugin-runner
  fi
) >&2

if [ -n "$web" ]; then
  exec "$root/build/dev/bin/vesk-host" serve "$module" --panels "$root/panels/$panel" "$@"
fi
exec "$root/build/dev/bin/vesk-host" run "$module" --panels "$root/panels/$panel" "$@"
