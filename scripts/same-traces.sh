#!/usr/bin/env bash
# The same traces whichever way a panel's module runs: every session file of
# every panel (panels/*/sessions/*.session) run three ways, the .so in
# process, the .so in the native runner and the DLL in the Windows runner
# under Wine; the traces and exit statuses must be identical but for the
# module's path and the banner's words for where it runs.
# (scripts/same-traces.sh --help). Exits 1 on the first difference, showing
# it, and 2 when something it runs is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  cat <<'END'
Usage: bash scripts/same-traces.sh [LINUX_BUILD] [WIN32_BUILD]
Runs every session file of every panel (panels/*/sessions/*.session) three ways:
the .so in process, the .so in the native runner, and the DLL in the Windows
runner under Wine; fails on the first difference in trace or exit status.
  LINUX_BUILD  a Linux build folder with vesk-host, the runner and the .so
               modules (default: build/ci)
  WIN32_BUILD  the win32 build folder with vesk-plugin-runner.exe and the DLLs
               (default: build/win32)
  -h, --help   show this help
Wine must be set up as for the win32 preset (scripts/test.sh does).
END
}
case "${1:-}" in
  -h | --help)
    usage
    exit 0
    ;;
  -*)
    echo "same-traces: no option $1 (see scripts/same-traces.sh --help)" >&2
    exit 2
    ;;
esac
if [ $# -gt 2 ]; then
  usage >&2
  exit 2
fi
linux=${1:-$root/build/ci}
win32=${2:-$root/build/win32}
host=$linux/bin/vesk-host
for need in "$host" "$linux/bin/vesk-plugin-runner" "$win32/bin/vesk-plugin-runner.exe"; do
  if [ ! -x "$need" ] && [ ! -f "$need" ]; then
    echo "same-traces: $need is missing: build the ci and win32 presets first" >&2
    exit 2
  fi
done
# Every panel's module both ways, before any run: a missing one is one line,
# not a diff of a trace against nothing.
for session_dir in "$root"/panels/*/sessions; do
  panel=$(basename "$(dirname "$session_dir")")
  for module in "$linux/bin/$panel.so" "$win32/bin/$panel.dll"; do
    if [ ! -f "$module" ]; then
      echo "same-traces: $module is missing: build the panel $panel in both builds first" >&2
      exit 2
    fi
  done
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The module's path and the mode are the only words allowed to differ.
normalise() {
  sed -e "s|$2|<module>|g" \
      -e 's/in the Windows runner under Wine\|in the native runner\|in process/<where>/g' "$1"
}

runs=0
for session in "$root"/panels/*/sessions/*.session; do
  panel_dir=$(dirname "$(dirname "$session")")
  panel=$(basename "$panel_dir")
  name="$panel/$(basename "$session")"
  so=$linux/bin/$panel.so
  dll=$win32/bin/$panel.dll
  declare -A status=()
  for way in in_process native_runner windows_runner; do
    case $way in
      in_process) module=$so; extra=() ;;
      native_runner) module=$so; extra=(--out-of-process --runner "$linux/bin/vesk-plugin-runner") ;;
      windows_runner) module=$dll; extra=(--runner-win32 "$win32/bin/vesk-plugin-runner.exe") ;;
    esac
    set +e
    # The trace is standard output; Wine's set-up lines go to standard error.
    (cd "$root" && "$host" run "$module" -p "panels/$panel" "${extra[@]}" "$session") \
      >"$work/$way.raw" 2>"$work/$way.err"
    status[$way]=$?
    set -e
    normalise "$work/$way.raw" "$module" >"$work/$way"
  done
  for way in native_runner windows_runner; do
    if ! diff -u "$work/in_process" "$work/$way" >"$work/diff"; then
      echo "same-traces: $name: the trace $way differs from in process:" >&2
      head -n 60 "$work/diff" >&2
      echo "same-traces: its standard error:" >&2
      head -n 20 "$work/$way.err" >&2
      exit 1
    fi
    if [ "${status[$way]}" != "${status[in_process]}" ]; then
      echo "same-traces: $name: exit status ${status[$way]} $way, ${status[in_process]} in process" >&2
      head -n 20 "$work/$way.err" >&2
      exit 1
    fi
  done
  runs=$((runs + 1))
  echo "same-traces: $name: identical three ways (exit status ${status[in_process]})"
done
echo "same-traces: $runs session files, identical in process, in the native runner and under Wine"
