#!/usr/bin/env bash
# Installs what is missing, builds Brisklane and starts it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target brisklane
exec ./build/release/src/shell/brisklane "$@"
