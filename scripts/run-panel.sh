#!/usr/bin/env bash
# Installs what is missing, builds the dev preset and starts vesk-host on the
# bundled Quenlor module and its panel file: interactive on a terminal, session
# lines from standard input otherwise. Further arguments go to "vesk-host run"
# (a session file, --strict). Build output goes to standard error, so what is
# piped out is the trace alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

source "$root/scripts/packages.sh"
install_missing "${linux_packages[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
(
  cd "$root"
  cmake --preset dev
  cmake --build --preset dev -j "$jobs" --target vesk-host Quenlor
) >&2

exec "$root/build/dev/bin/vesk-host" run "$root/build/dev/bin/Quenlor.so" \
  --panels "$root/panels/Quenlor" "$@"
