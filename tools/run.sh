#!/usr/bin/env bash
# Installs what is needed, builds Project2 and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target Project2
exec ./build/Project2
