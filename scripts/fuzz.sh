#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh [seconds per target]   (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DHLM_FUZZ=ON -DHLM_BENCH=OFF >/dev/null
cmake --build build-fuzz
mkdir -p build-fuzz/corpus
for target in build-fuzz/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  mkdir -p "build-fuzz/corpus/$name"
  # Committed seed inputs (tests/<subsystem>/<target>_corpus) are read as well.
  seeds=$(find tests -maxdepth 2 -type d -name "${name}_corpus" | head -n 1)
  echo "== $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "build-fuzz/corpus/$name" $seeds 2>&1 | tail -n 15
done
