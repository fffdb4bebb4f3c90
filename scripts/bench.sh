#!/usr/bin/env bash
# Builds the release preset (-O3 and link-time optimisation) and runs the
# benchmarks: one table row per benchmark (the median of the repetitions),
# then one line per figure against its limit: the panel's (panel_bench), then
# the emulator's in process (host_bench). Exits 1 when a figure is over its
# limit. Further arguments go to both benchmark programs, e.g.
# --benchmark_filter=CycleVsLimit or --benchmark_repetitions=9. The growth
# figures are judged against memory traffic measured beside them and hold on
# a busy machine; the times in microseconds are the machine's, and a line
# after the figures says how much of the machine a hypervisor took meanwhile.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  cat <<'END'
Usage: bash scripts/bench.sh [benchmark options...]
Builds the release preset and runs the benchmarks: a table row per benchmark
(the median of the repetitions), then one line per figure against its limit;
exits 1 when a figure is over its limit.
  benchmark options  passed to the benchmark program, e.g.
                     --benchmark_filter=CycleVsLimit --benchmark_repetitions=9
  -h, --help         show this help
VESK_JOBS sets the build parallelism (default: the number of processors).
END
}
source "$root/scripts/help_option.sh"
help_first "$@"

source "$root/scripts/packages.sh"
install_missing "${linux_packages[@]}"

jobs=${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}
(
  cd "$root"
  cmake --preset release
  cmake --build --preset release -j "$jobs" --target panel_bench host_bench vesk-host Quenlor
) >&2

cpu=$(lscpu 2>/dev/null | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1)
echo "machine: ${cpu:-unknown CPU}, $(nproc) CPUs online; $(uname -srm); load $(cut -d' ' -f1-3 /proc/loadavg)"
# The busy time of all processors, and the part of it a hypervisor gave to
# other machines (steal): a run that lost much of it was judged on the
# machine's hour, not the code.
busy_and_stolen() {
  awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9, $9 }' /proc/stat 2>/dev/null || true
}
before=$(busy_and_stolen)
status=0
for bench in panel_bench host_bench; do
  "$root/build/release/bin/$bench" --benchmark_repetitions=5 \
    --benchmark_display_aggregates_only=true "$@" || status=1
done
after=$(busy_and_stolen)
if [ -n "$before" ] && [ -n "$after" ]; then
  read -r busy0 stolen0 <<<"$before"
  read -r busy1 stolen1 <<<"$after"
  if [ "$busy1" -gt "$busy0" ]; then
    awk -v s=$((stolen1 - stolen0)) -v b=$((busy1 - busy0)) 'BEGIN {
      printf "stolen by the hypervisor: %.1f%% of the busy time of all processors during the run (steal in /proc/stat)\n", 100 * s / b }'
  fi
fi
if [ "$status" -ne 0 ]; then
  echo "bench: a figure is over its limit (OVER above); exit status 1"
fi
exit "$status"
