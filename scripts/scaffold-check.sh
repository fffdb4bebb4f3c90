#!/usr/bin/env bash
# Runs scripts/new-panel.sh in a scratch copy of the tree, then builds the new
# panel with warnings as errors and runs its session and validate tests, so
# that what the scaffold writes keeps building as the kit changes. Called by
# scripts/test.sh; the copy is removed afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  cat <<'END'
Usage: bash scripts/scaffold-check.sh
Writes a panel with scripts/new-panel.sh in a scratch copy of this tree, builds
it with warnings as errors (preset ci) and runs its session and validate tests;
the copy is removed afterwards. It takes no arguments.
  -h, --help  show this help
VESK_JOBS sets the build and test parallelism (default: the number of processors).
END
}
source "$root/scripts/help_option.sh"
no_arguments "$@"
name=Scaffolded
jobs=${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vesk-scaffold.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The files as they are in the working tree, committed or not, build output aside.
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  xargs -0 cp --parents -t "$scratch")

cd "$scratch"
bash scripts/new-panel.sh "$name"
source scripts/packages.sh
"$(layout_tool)" --dry-run --Werror "panels/$name"/*.cpp "panels/$name"/*.h
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target vesk-host "$name"
ctest --preset ci -R "^(session|validate)\\.$name(\\.|\$)" --no-tests=error
# The scaffold answers the parent requests, so validate's check of them
# exercises its parameter rather than passing on nothing.
requests=$(build/ci/bin/vesk-host validate --strict --check parent-requests \
  "build/ci/bin/$name.so" -p "build/ci/panel_files/$name")
if ! grep -q "parameters named in replies: caption" <<<"$requests" ||
  ! grep -q "validate: 1 passed, 0 failed" <<<"$requests"; then
  echo "$requests"
  echo "scaffold-check: the scaffold does not answer the parent requests validate checks" >&2
  exit 1
fi
