#!/usr/bin/env bash
# Builds the kit into build/bin and runs its main job: links the example
# module with hlmlinkr and writes its map.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
if [ -x scripts/example.sh ]; then
  scripts/example.sh build
fi
