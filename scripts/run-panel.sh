#!/usr/bin/env bash
# Usage: scripts/run-panel.sh [--web] [PANEL] [vesk-host arguments...]
# Installs what is missing, builds the dev preset and starts vesk-host on the
# panel's module and its panel files (PANEL defaults to Quenlor; any folder of
# panels/ is one): interactive on a terminal, session lines from standard
# input otherwise. Further arguments go to "vesk-host run" (a session file,
# --strict). With --web it runs "vesk-host serve" instead and prints the
# address of the web panel; further arguments then go to serve (--port,
# --speed, --watch). Build output goes to standard error, so what is piped
# out is the trace alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

panels() { (cd "$root/panels" && ls -d -- */ | tr -d / | tr '\n' ' '); }

web=""
if [ $# -gt 0 ] && [ "$1" = --web ]; then
  web=1
  shift
fi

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

jobs=${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}
(
  cd "$root"
  cmake --preset dev
  cmake --build --preset dev -j "$jobs" --target vesk-host "$panel"
) >&2

if [ -n "$web" ]; then
  exec "$root/build/dev/bin/vesk-host" serve "$root/build/dev/bin/$panel.so" \
    --panels "$root/panels/$panel" "$@"
fi
exec "$root/build/dev/bin/vesk-host" run "$root/build/dev/bin/$panel.so" \
  --panels "$root/panels/$panel" "$@"
