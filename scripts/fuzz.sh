#!/usr/bin/env bash
# Fuzzes each libFuzzer target for a bounded time, VESK_JOBS of them at once:
#   bash scripts/fuzz.sh [TARGET...]
# VESK_FUZZ_SECONDS sets the time per target (20 by default). New inputs
# collect in build/fuzz/work/TARGET/corpus and are kept between runs; an input
# that fails is saved in build/fuzz/work/TARGET/ and the run fails.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'END'
Usage: bash scripts/fuzz.sh [TARGET...]
Builds the fuzz preset, then fuzzes each TARGET (a folder of fuzz/; with none,
every one) for VESK_FUZZ_SECONDS, VESK_JOBS at a time.
  TARGET      a fuzz target: the name of its folder in fuzz/
  -h, --help  show this help
VESK_FUZZ_SECONDS: seconds per target (default 20). VESK_JOBS: targets at once
(default: the number of processors). Failing inputs are saved in
build/fuzz/work/TARGET/; new inputs collect in build/fuzz/work/TARGET/corpus.
END
}
source scripts/help_option.sh
help_first "$@"

seconds=${VESK_FUZZ_SECONDS:-20}
jobs=${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: VESK_FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi

targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in fuzz/*/; do
    name=$(basename "$dir")
    [ -f "fuzz/$name/$name.cpp" ] && targets+=("$name")
  done
fi
for name in "${targets[@]}"; do
  if [ ! -f "fuzz/$name/$name.cpp" ]; then
    echo "fuzz: no target $name (the targets are the folders of fuzz/)" >&2
    exit 2
  fi
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >&2

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

fuzz_one() {
  local name=$1 work=build/fuzz/work/$1
  mkdir -p "$work/corpus"
  rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*
  # The first folder takes what the run finds; the repository's corpus is read only.
  build/fuzz/bin/fuzz_"$name" -max_total_time="$seconds" -timeout=10 \
    -dict="fuzz/$name/$name.dict" -artifact_prefix="$work/" \
    "$work/corpus" "fuzz/$name/corpus" >"$work/log" 2>&1
}

echo "== fuzz: ${#targets[@]} targets, $seconds s each, $jobs at a time"
declare -A pids
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  fuzz_one "$name" &
  pids[$name]=$!
done

failed=0
for name in "${targets[@]}"; do
  work=build/fuzz/work/$name
  if wait "${pids[$name]}"; then
    runs=$(grep -ao 'Done [0-9]* runs' "$work/log" | tail -1 | cut -d' ' -f2)
    echo "fuzz: $name: ${runs:-?} inputs in $seconds s, no failure"
  else
    failed=1
    echo "fuzz: $name: FAILED; its output:"
    tail -n 40 "$work/log"
    found=$(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null | head -1)
    if [ -n "$found" ]; then
      echo "fuzz: $name: the input is $found; replay it with build/fuzz/bin/fuzz_$name $found"
      echo "fuzz: once mended, copy it to fuzz/$name/corpus/ under a name saying what it"
      echo "      caught, and add that line to fuzz/$name/caught.txt"
    fi
  fi
done
exit "$failed"
