#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark program.
# Extra arguments go to each program (for example --benchmark_filter=Crc32).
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
