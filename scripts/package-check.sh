#!/usr/bin/env bash
# The whole road of a panel developer, on this machine: the Debian package made
# by cpack from the ci and win32 builds, installed with apt-get; vesk-host from
# the installed tree alone runs and serves a .so and a DLL; a panel repository
# written by vesk-new-panel in a scratch folder outside the tree builds its .so
# and its DLL and passes its own test command; then the package is purged and
# nothing of it may be left. Called by scripts/test.sh (stage package).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux=$root/build/ci
win32=$root/build/win32
jobs=${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}

usage() {
  cat <<'END'
Usage: bash scripts/package-check.sh
Builds the vesk-panels Debian package from build/ci and build/win32 (run the ci
and win32 stages first), installs it with apt-get, checks vesk-host from the
installed tree and a standalone panel from vesk-new-panel, then purges the
package and checks that nothing of it is left. It takes no arguments; it needs
root (or sudo) and refuses to run while vesk-panels is installed already.
  -h, --help  show this help
VESK_JOBS sets the build and test parallelism (default: the number of processors).
END
}
source "$root/scripts/help_option.sh"
no_arguments "$@"

say() { echo "package-check: $*"; }
fail() {
  echo "package-check: $*" >&2
  exit 1
}

source "$root/scripts/packages.sh"
for need in "$linux/bin/vesk-host" "$linux/bin/vesk-plugin-runner" \
  "$win32/bin/vesk-plugin-runner.exe" "$win32/bin/Quenlor.dll"; do
  [ -f "$need" ] || fail "$need is missing: run the ci and win32 stages first (scripts/test.sh ci win32 package)"
done
if [ "$(dpkg-query -W -f='${Status}' vesk-panels 2>/dev/null || true)" = "install ok installed" ]; then
  fail "vesk-panels is installed already; this check installs and purges it itself: remove it first (apt-get purge vesk-panels)"
fi

# A scratch folder with a blank in its name, outside the tree.
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk package.XXXXXX")
installed=""
cleanup() {
  if [ -n "$installed" ]; then
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get purge -y -qq vesk-panels >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

say "cpack -G DEB"
(cd "$linux" && cpack -G DEB -B "$work/cpack") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/cpack/vesk-panels_*.deb)
[ -f "${debs[0]}" ] || { cat "$work/cpack.log"; fail "cpack made no vesk-panels_*.deb"; }
deb=${debs[0]}
say "made $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

# What the package holds, and which of its paths (folders such as /usr/bin)
# were there before it: after the purge exactly those may be.
dpkg-deb -c "$deb" | awk '{ sub(/^\./, "", $6); print $6 }' | sed 's|/$||' | grep -v '^$' \
  >"$work/contents"
while IFS= read -r path; do
  [ -e "$path" ] && echo "$path"
done <"$work/contents" >"$work/before" || true
for wanted in /usr/bin/vesk-host /usr/bin/vesk-new-panel /usr/lib/vesk-host/vesk-plugin-runner \
  /usr/lib/vesk-host/vesk-plugin-runner.exe /usr/lib/cmake/vesk_panels/vesk_panelsConfig.cmake \
  /usr/i686-w64-mingw32/lib/cmake/vesk_panels/vesk_panelsConfig.cmake \
  /usr/share/vesk_panels/vesk-mingw-w64-i686.cmake; do
  grep -qxF "$wanted" "$work/contents" || fail "the package does not hold $wanted"
done

say "apt-get install ./$(basename "$deb")"
installed=1
(cd "$(dirname "$deb")" && DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq \
  "./$(basename "$deb")") >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install failed"; }

# The installed tree alone: nothing of the build folders on the way.
host=/usr/bin/vesk-host
unset VESK_RUNNER VESK_RUNNER_WIN32
cd "$work"
cp -r "$root/panels/Quenlor" "$work/Quenlor files"
cp "$linux/bin/Quenlor.so" "$win32/bin/Quenlor.dll" "$work/"
for module in Quenlor.so Quenlor.dll; do
  extra=()
  [ "$module" = Quenlor.dll ] || extra=(--out-of-process)
  trace=$(printf 'press CCU_4\nexpect Allocate_C enabled\nquit\n' |
    timeout 120 "$host" run --strict "${extra[@]}" "$module" -p "Quenlor files" 2>"$work/run.err") ||
    { echo "$trace"; cat "$work/run.err"; fail "the installed vesk-host run $module failed"; }
  grep -q "CD '1' 'CCU_" <<<"$trace" || { echo "$trace"; fail "run $module: no trace of the press"; }
  say "vesk-host run${extra:+ ${extra[*]}} $module: the press traced, from the installed tree"

  # serve: up until it prints its address, the page fetched, then stopped.
  "$host" serve "$module" -p "Quenlor files" --port 0 >"$work/serve.out" 2>&1 &
  serve_pid=$!
  url=""
  for _ in $(seq 1 600); do
    url=$(sed -n 's/^vesk-host serve: open \(http[^ ]*\).*/\1/p' "$work/serve.out" | head -n 1)
    [ -n "$url" ] || ! kill -0 "$serve_pid" 2>/dev/null || { sleep 0.1; continue; }
    break
  done
  if [ -z "$url" ] || ! python3 -c 'import sys, urllib.request
sys.exit(0 if urllib.request.urlopen(sys.argv[1], timeout=30).status == 200 else 1)' "$url"; then
    kill "$serve_pid" 2>/dev/null || true
    cat "$work/serve.out"
    fail "the installed vesk-host serve $module did not serve its page"
  fi
  kill -INT "$serve_pid"
  wait "$serve_pid" || true
  say "vesk-host serve $module: the page served, from the installed tree"
done

say "vesk-new-panel: a standalone panel in a folder outside the tree"
repo="$work/my panels/Studio"
vesk-new-panel "$repo" Studio
(cd "$repo" && JOBS=$jobs bash test.sh) >"$work/standalone.log" 2>&1 ||
  { tail -n 60 "$work/standalone.log"; fail "the standalone panel's test.sh failed"; }
for report in so dll; do
  junit="$repo/build/$report/junit.xml"
  [ -f "$junit" ] || fail "no JUnit report $junit"
done
for test in 'session.Studio.toggle"' 'validate.Studio"' 'session.Studio.toggle.dll"' \
  'validate.Studio.dll"'; do
  grep -qF "name=\"$test" "$repo/build/so/junit.xml" "$repo/build/dll/junit.xml" ||
    fail "the standalone panel's JUnit reports have no test ${test%\"}"
done
say "the standalone panel's .so and DLL built and passed their sessions and validate --strict"

say "apt-get purge vesk-panels"
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get purge -y -qq vesk-panels >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get purge failed"; }
installed=""
while IFS= read -r path; do
  [ -e "$path" ] && echo "$path"
done <"$work/contents" >"$work/after" || true
if ! diff "$work/before" "$work/after" >"$work/left"; then
  cat "$work/left"
  fail "the purge left paths of the package behind (> above)"
fi
hash -r
command -v vesk-new-panel >/dev/null && fail "vesk-new-panel is still on PATH after the purge"
command -v vesk-host >/dev/null && fail "vesk-host is still on PATH after the purge: $(command -v vesk-host)"
say "purged: nothing of the package is left"
