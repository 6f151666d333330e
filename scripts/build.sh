#!/usr/bin/env bash
# Builds the kit into build/bin and runs its main job: the example module of
# examples/hello from C source to a packed module (scripts/example.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
scripts/example.sh
