#!/usr/bin/env bash
# Runs the game from a fresh clone: installs whatever Debian package is
# missing, builds the release configuration (the program and its data tree)
# and runs build/release/pillwick with the given switches, answering its
# exit status. Windowed with a display, headless without one.
#
#   bash scripts/run.sh [--headless] [--frames N] [--screenshot FILE] ...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
start="$(pwd)"
cd "$root"
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/pillwick-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)" --target pillwick gamedata >/dev/null
# Files named in the switches are relative to where the script was started.
cd "$start"
set +e
"$root/build/release/pillwick" "$@"
exit $?
