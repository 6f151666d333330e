#!/usr/bin/env bash
# The kit's main job: links the example module of examples/hello with
# build/bin/hlmlinkr into build/example/HELLO.HLM and writes its map.
#   scripts/example.sh build       link the committed HELLO.OBJ
#   scripts/example.sh assemble    remake HELLO.OBJ from HELLO.ASM (needs nasm
#                                  and python3; scripts/setup.sh installs nasm)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-build}" in
assemble)
  mkdir -p build
  (cd examples/hello && nasm -f obj -o ../../build/hello_nasm.obj HELLO.ASM)
  python3 scripts/omf386.py build/hello_nasm.obj examples/hello/HELLO.OBJ
  ;;
build)
  mkdir -p build/example
  cp examples/hello/HELLO.DEF examples/hello/HELLO.OBJ build/example/
  (cd build/example && rm -f HELLO.HLM HELLO.MAP && ../bin/hlmlinkr hello)
  echo "example: build/example/HELLO.HLM and build/example/HELLO.MAP"
  ;;
*)
  echo "usage: scripts/example.sh [build|assemble]" >&2
  exit 2
  ;;
esac
