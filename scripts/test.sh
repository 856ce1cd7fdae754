#!/usr/bin/env bash
# Builds every library and test twice, debug with AddressSanitizer and
# UndefinedBehaviorSanitizer and then in Release (what ships), and runs the
# whole suite in both with one job per core; the two builds' data trees
# must be byte-identical. On a fresh Debian 12 machine it first installs
# what is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/pillwick-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
jobs="$(nproc)"

if [ ! -f build/asan/build.ninja ]; then
  cmake --preset asan >/dev/null
fi
cmake --build build/asan -j "$jobs"

# No display, no sound card and software OpenGL come from CTest itself
# (tests/CMakeLists.txt), as for `ctest -L LABEL` run alone: nothing here
# may hide a test that needs them and does not get them.
# intercept_tls_get_addr=0: LeakSanitizer's record of the dynamic TLS of
# dlopen'd libraries (Mesa's driver) can hold a bogus range, and its tracer
# then crashes at exit while scanning it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build/asan -j "$jobs" --output-on-failure --no-tests=error

# What ships is tested too: the same suite built in Release, where no
# sanitizer quarantines freed memory or fills what was never set.
if [ ! -f build/release-tests/build.ninja ]; then
  cmake --preset release-tests >/dev/null
fi
cmake --build build/release-tests -j "$jobs"
ctest --test-dir build/release-tests -j "$jobs" --output-on-failure --no-tests=error

# The data rules give the same bytes in both configurations.
if ! diff -r build/asan/gamedata build/release-tests/gamedata >/dev/null; then
  echo "error: the data trees of build/asan and build/release-tests differ:" >&2
  diff -rq build/asan/gamedata build/release-tests/gamedata >&2 || true
  exit 1
fi
