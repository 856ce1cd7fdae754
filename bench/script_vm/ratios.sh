#!/usr/bin/env bash
# Runs bench_script_vm (medians of 5 interleaved repetitions) and prints,
# for each loop, LuaJIT's interpreter time over ours (above 1: we are
# faster), Lua 5.4's likewise, and the time-sliced arithmetic loop over
# the plain one (on a still clock, a moving one, and counted).
# Usage: ratios.sh [build dir, default build/release] [more benchmark flags].
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
shift || true
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$build/bench/bench_script_vm" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json "$@" >/dev/null
python3 - "$out" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"]: r["real_time"] for r in rows if r.get("aggregate_name") == "median" and not r.get("error_occurred")}
print("| loop | ours ms | LuaJIT -joff ms | LuaJIT/ours | Lua 5.4/ours |")
print("|---|---|---|---|---|")
for loop in ("Arithmetic", "Call", "Text", "Elements"):
    ours = median.get("BM_Ours_" + loop)
    jit = median.get("BM_LuaJit_" + loop)
    lua = median.get("BM_Lua_" + loop)
    fmt = lambda v: "%.2f" % v if v else "-"
    ratio = lambda a: "%.2fx" % (a / ours) if a and ours else "-"
    print("| %s | %s | %s | %s | %s |" % (loop.lower(), fmt(ours), fmt(jit), ratio(jit), ratio(lua)))
plain = median.get("BM_Ours_Arithmetic")
for clock, name in (("a still clock", "Sliced"), ("a moving clock", "SlicedMovingClock"),
                    ("counted", "SlicedCounted")):
    sliced = median.get("BM_Ours_Arithmetic" + name)
    if plain and sliced:
        print("time-sliced arithmetic (%s) / plain: %.2fx" % (clock, sliced / plain))
PY
