#!/usr/bin/env bash
# The kit's main job: builds the example module of examples/hello the way a
# developer does on a workstation, in build/example, and runs it:
#   hlmcc compiles HELLO.C against the kit's headers (gcc -m32 -nostdinc with
#   the kit's flags) and converts the ELF object with omfconv into the 386
#   object form; hlmlinkr links it with the start-up object PRELUDE.OBJ and
#   the core library's import list, which it finds in the kit's runtime
#   directory (build/runtime); hlmdump shows the module; hlmpack packs it in
#   place; hlmdump shows the packed file; hlmrun loads the packed module,
#   binds its imports to the host library and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$PWD/build/bin
out=build/example
rm -rf "$out"
mkdir -p "$out"
cp examples/hello/HELLO.DEF "$out/"
(
  cd "$out"
  "$bin/hlmcc" -O2 -c ../../examples/hello/HELLO.C -o HELLO.OBJ
  "$bin/hlmlinkr" hello
  echo
  "$bin/hlmdump" HELLO.HLM
  echo
  cp HELLO.HLM HELLO.UNPACKED
  "$bin/hlmpack" HELLO.HLM HELLO.HLM
  echo
  "$bin/hlmdump" HELLO.HLM
  echo
  echo "== hlmrun HELLO.HLM Ann Bob"
  "$bin/hlmrun" HELLO.HLM Ann Bob
)
echo
echo "example: $out/HELLO.HLM (packed), $out/HELLO.MAP, $out/HELLO.UNPACKED (as linked)"
