#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark program, then
# the game itself, headless on llvmpipe, for its start-up, frame and memory
# figures: assets/play/bench.play (a new game, then the shop and the town
# for 1,200 frames at 1024 x 768) and the three trading days of
# assets/play/trading_days.play. Extra arguments go to each benchmark
# program (for example --benchmark_filter=Crc32); LP_NUM_THREADS, when set,
# goes to the game's llvmpipe as to the benchmarks'.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)"
for prog in build/release/bench/bench_*; do
  [ -x "$prog" ] || continue
  echo "== $(basename "$prog")"
  "$prog" "$@"
done

# The game's own figures: its stats line (first_frame_ms, fps, frame_cpu_ms,
# peak_rss_mb, ...). The trading days write their shots into a folder of
# their own.
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1
echo "== pillwick --headless --fixed-step 16.667 --play assets/play/bench.play --stats"
build/release/pillwick --headless --fixed-step 16.667 --play assets/play/bench.play --stats | grep '^stats:'
days="$(mktemp -d)"
trap 'rm -rf "$days"' EXIT
mkdir "$days/play"
echo "== pillwick --headless --fixed-step 200 --play assets/play/trading_days.play --stats"
(cd "$days" && "$root/build/release/pillwick" --headless --fixed-step 200 --play "$root/assets/play/trading_days.play" \
  --stats | grep '^stats:')
