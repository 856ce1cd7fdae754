#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark program, then
# the game itself, headless on llvmpipe, for its start-up, frame and memory
# figures, printed as a table: the title page, the shop
# (assets/play/bench_shop.play) and the town (assets/play/bench_town.play)
# for 1,200 frames each at 1024 x 768, and the three trading days of
# assets/play/trading_days.play, then the title page shown on a 1920 x
# 1080 virtual X screen, in a window and full screen (when Xvfb is
# there). Extra arguments go to each benchmark
# program (for example --benchmark_filter=Crc32); LP_NUM_THREADS, when set,
# goes to the game's llvmpipe as to the benchmarks'. The benchmarks' own
# packages (scripts/packages-bench.txt) are installed beside the build's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh scripts/packages.txt scripts/packages-bench.txt
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)"
for prog in build/release/bench/bench_*; do
  [ -x "$prog" ] || continue
  echo "== $(basename "$prog")"
  "$prog" "$@"
done

# The game's own figures, one row a page, from its stats line
# (first_frame_ms, fps, frame_cpu_ms, frame_process_cpu_ms, frame_ms_max,
# frame_ms_p99, peak_rss_mb), headless on llvmpipe at 1024 x 768 on a fixed step of
# 1/60 s: the title page, the shop and the town for 1,200 frames each (the
# town also with its sprite sheets saved as palettised PNGs), and the three
# trading days of assets/play/trading_days.play (a step of 200 ms), with
# llvmpipe's default threads (or LP_NUM_THREADS when set), then the town
# again on one thread (drawing on the main thread, so its CPU time holds
# the drawing). The trading days write their shots into a folder of their
# own.
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1
days="$(mktemp -d)"
trap 'rm -rf "$days"' EXIT
mkdir "$days/play"
# The data tree a row runs on: the built one unless tree is set.
# A row run with shown_on set (":N") shows its window on that X display
# instead of running headless.
game() {
  local where=(--headless) place=()
  if [ -n "${shown_on:-}" ]; then
    where=()
    place=(-u SDL_VIDEODRIVER "DISPLAY=$shown_on")
  fi
  (cd "$days" && env "${place[@]}" "$root/build/release/pillwick" "${where[@]}" \
    --root "${tree:-$root/build/release/gamedata}" --stats "$@" | grep '^stats:')
}
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }
row() {
  local page="$1" threads="$2" stats
  shift 2
  stats="$(game "$@")"
  printf '| %s | %s | %s ms | %s | %s ms | %s ms | %s ms | %s ms | %s MB |\n' "$page" "$threads" \
    "$(field first_frame_ms "$stats")" "$(field fps "$stats")" "$(field frame_cpu_ms "$stats")" \
    "$(field frame_process_cpu_ms "$stats")" \
    "$(field frame_ms_max "$stats")" "$(field frame_ms_p99 "$stats")" "$(field peak_rss_mb "$stats")"
}
threads="${LP_NUM_THREADS:+$LP_NUM_THREADS}"
threads="${threads:-default}"
echo "== pillwick --headless --stats"
echo "| page | llvmpipe threads | start-up to first frame | fps | main-thread CPU a frame | process CPU a frame | longest frame | 99th percentile frame | peak RSS |"
echo "|---|---|---|---|---|---|---|---|---|"
row title "$threads" --fixed-step 16.667 --frames 1200
row shop "$threads" --fixed-step 16.667 --play "$root/assets/play/bench_shop.play"
row "town (100 people, 50 cars)" "$threads" --fixed-step 16.667 --play "$root/assets/play/bench_town.play"
# The town again with its sprite sheets saved as palettised PNGs (the same
# pictures, 256 colours each): they go to the driver as P8 textures, each
# drawn through its own palette. A copy of the tree of hard links, the
# sheets new.
paletted="$days/paletted"
cp -al "$root/build/release/gamedata" "$paletted"
for sheet in "$root"/build/release/gamedata/textures/*.png; do
  rm "$paletted/textures/${sheet##*/}"
  convert "$sheet" "PNG8:$paletted/textures/${sheet##*/}"
done
tree="$paletted" row "town, palettised sprite sheets" "$threads" --fixed-step 16.667 \
  --play "$root/assets/play/bench_town.play"
row "three trading days" "$threads" --fixed-step 200 --play "$root/assets/play/trading_days.play"
LP_NUM_THREADS=0 row town "one (LP_NUM_THREADS=0)" --fixed-step 16.667 --play "$root/assets/play/bench_town.play"
# The title page shown on a 1920 x 1080 virtual screen (Xvfb), in a window
# and full screen: what scaling the picture to a large screen costs
# (unpaced, on the fixed step).
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$days/display" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null; rm -rf "$days"' EXIT
  for _ in $(seq 100); do [ -s "$days/display" ] && break; sleep 0.1; done
  screen=":$(head -n1 "$days/display")"
  shown_on="$screen" row "title, a window on a 1920 x 1080 screen" "$threads" --fixed-step 16.667 --frames 600
  shown_on="$screen" row "title, full screen 1920 x 1080" "$threads" --fixed-step 16.667 --frames 600 --fullscreen
fi
