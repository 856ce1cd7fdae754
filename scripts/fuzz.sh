#!/usr/bin/env bash
# Fuzzes one target with clang's libFuzzer for a while.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   scripts/fuzz.sh --list
# TARGET is a folder name under tests/fuzz/ (e.g. meex_loader). The run
# starts from the committed corpus and writes new interesting inputs to
# build/fuzz/corpus/TARGET (not committed); a crash input lands in
# build/fuzz/crashes/ and should be copied into tests/fuzz/TARGET/corpus/
# as a regression case once the fault is mended.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [ "${1:-}" = "--list" ]; then
  for d in tests/fuzz/*/; do [ -f "$d/fuzz.cpp" ] && basename "$d"; done
  exit 0
fi
if [ $# -lt 2 ] || [ "${1:-}" = "--help" ]; then
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
target="$1"; seconds="$2"; shift 2
[ -f "tests/fuzz/$target/fuzz.cpp" ] || { echo "error: no fuzz target '$target' (see --list)" >&2; exit 2; }

list="$(mktemp)"; trap 'rm -f "$list"' EXIT
cat scripts/packages.txt > "$list"
printf 'clang\nlibclang-rt-14-dev\n' >> "$list"
bash scripts/install-deps.sh "$list"

[ -f build/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "fuzz_$target"

# Absolute paths: a target may change the current directory (the XML
# target works in a temporary one), and libFuzzer reads and writes its
# corpus files by these names while it runs.
work="$root/build/fuzz/corpus/$target"; crashes="$root/build/fuzz/crashes/$target"
mkdir -p "$work" "$crashes"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
"build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" "$@" "$work" "$root/tests/fuzz/$target/corpus"
