#!/usr/bin/env bash
# Runs the tests of one build folder under a virtual X display. Extra arguments go to ctest.
set -euo pipefail
build=$1
shift
cd "$build"
# -noreset: the display outlives its last client, so a test connecting just as another one
# closes is never refused while the server resets. A time-out is a failure, never rerun.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -j"$(nproc)" --timeout 300 "$@"
