#!/usr/bin/env bash
# Builds the benches (a Release build in build/bench, or the build folder given) and checks that
# each one prints its help with --help and exits 0, refuses an unknown option or a missing value
# with status 2, and makes nothing, neither in its working folder nor in $TMPDIR, in any of these.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLANE_BENCH=ON >/dev/null
benches=$(sed -n 's/^ *bl_bench(\([a-z_]*\) .*/\1/p' bench/CMakeLists.txt)
# shellcheck disable=SC2086
cmake --build "$build" --target $benches

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' INT TERM
failures=0
# expect <bench> <status> <argument>...: runs the bench in an empty folder with an empty $TMPDIR.
expect() {
  local bench=$1 want=$2
  shift 2
  local work="$scratch/work" tmp="$scratch/tmp"
  rm -rf "$work" "$tmp"
  mkdir "$work" "$tmp"
  local got=0
  (cd "$work" && TMPDIR="$tmp" timeout 20 "$OLDPWD/$build/bench/$bench" "$@" >"$scratch/out" 2>"$scratch/err") || got=$?
  local made
  made=$(find "$work" "$tmp" -mindepth 1 | head -3)
  if [[ $got != "$want" || -n $made ]]; then
    echo "FAIL: $bench $* exited $got (want $want)${made:+, made: $made}"
    sed 's/^/  /' "$scratch/err" | head -5
    failures=$((failures + 1))
  elif [[ $want == 0 && ! -s $scratch/out ]]; then
    echo "FAIL: $bench $* printed no help"
    failures=$((failures + 1))
  fi
}

for bench in $benches; do
  expect "$bench" 0 --help
  expect "$bench" 2 --no-such-option
  expect "$bench" 2 somewhere --no-such-option
done
# The options that take a value refuse to go without it.
for bench in archive_bench compare_bench copy_bench drawn_bench du_bench editor_bench frame_bench list_bench search_bench startup_bench \
  thumb_bench video_bench; do
  expect "$bench" 2 --rounds
  expect "$bench" 2 --rounds 2
done

if ((failures)); then
  echo "$failures bench argument checks failed"
  exit 1
fi
echo "every bench takes --help and refuses unknown arguments"
