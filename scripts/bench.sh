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
# The processors' time counters (/proc/stat's "cpu" line) before and after
# the run: the share of the busy time a hypervisor gave to other machines
# (steal) says whether the run was judged on the machine's hour, not the code.
cpu_times() {
  grep '^cpu ' /proc/stat 2>/dev/null || true
}
before=$(cpu_times)
status=0
for bench in panel_bench host_bench; do
  "$root/build/release/bin/$bench" --benchmark_repetitions=5 \
    --benchmark_display_aggregates_only=true "$@" || status=1
done
after=$(cpu_times)
if [ -n "$before" ] && [ -n "$after" ]; then
  # In awk: the counters outgrow the shell's test on a machine up for weeks.
  printf '%s\n%s\n' "$before" "$after" | awk '
    { busy[NR] = $2 + $3 + $4 + $7 + $8 + $9; stolen[NR] = $9 }
    END {
      if (busy[2] > busy[1])
        printf "stolen by the hypervisor: %.1f%% of the busy time of all processors during the run (steal in /proc/stat)\n",
          100 * (stolen[2] - stolen[1]) / (busy[2] - busy[1])
    }'
fi
if [ "$status" -ne 0 ]; then
  echo "bench: a figure is over its limit (OVER above); exit status 1"
fi
exit "$status"
