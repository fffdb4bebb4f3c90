#!/usr/bin/env bash
# Installs what is missing, builds the dev preset and starts vesk-host on the
# bundled Quenlor module and its panel file: interactive on a terminal, session
# lines from standard input otherwise. Further arguments go to "vesk-host run"
# (a session file, --strict). Build output goes to standard error, so what is
# piped out is the trace alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev libfmt-dev libreadline-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "== installing: ${missing[*]}" >&2
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >&2
fi

jobs=$(nproc 2>/dev/null || echo 2)
(
  cd "$root"
  cmake --preset dev
  cmake --build --preset dev -j "$jobs" --target vesk-host Quenlor
) >&2

exec "$root/build/dev/bin/vesk-host" run "$root/build/dev/bin/Quenlor.so" \
  --panels "$root/panels/Quenlor" "$@"
