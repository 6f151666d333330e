#!/usr/bin/env bash
# The kit's main job: builds the example module of examples/hello the way a
# developer does on a workstation, in build/example:
#   gcc -m32 compiles HELLO.C, omfconv turns the ELF object into the 386
#   object form, hlmlinkr links it with the start-up object and the core
#   library's import list (build/runtime) into HELLO.HLM and HELLO.MAP,
#   hlmdump shows the module, hlmpack packs it in place and hlmdump shows the
#   packed file.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
out=build/example
rm -rf "$out"
mkdir -p "$out"
gcc -m32 -x c -O2 -ffreestanding -fno-pic -fno-common -fno-stack-protector \
    -fno-asynchronous-unwind-tables -c examples/hello/HELLO.C -o "$out/hello.o"
"$bin/omfconv" "$out/hello.o" "$out/HELLO.OBJ"
cp examples/hello/HELLO.DEF build/runtime/PRELUDE.OBJ build/runtime/CORELIB.IMP "$out/"
(cd "$out" && ../bin/hlmlinkr hello)
echo
"$bin/hlmdump" "$out/HELLO.HLM"
echo
cp "$out/HELLO.HLM" "$out/HELLO.UNPACKED"
"$bin/hlmpack" "$out/HELLO.HLM" "$out/HELLO.HLM"
echo
"$bin/hlmdump" "$out/HELLO.HLM"
echo
echo "example: $out/HELLO.HLM (packed), $out/HELLO.MAP, $out/HELLO.UNPACKED (as linked)"
