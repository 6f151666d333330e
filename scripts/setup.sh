#!/usr/bin/env bash
# Installs what the kit's build and tests need beyond a fresh machine:
# nasm (real assembler output for the linker's end-to-end tests and hlmcc's
# .asm sources), tmux (the installer's terminal tests), gcc-multilib (32-bit C
# objects and hlmrun, the 32-bit module runner), gdb (hlmrun --gdb), make and
# groff (the make example and the man page checks). Safe to run again; does
# nothing when all is present.
set -euo pipefail
need=()
command -v nasm >/dev/null 2>&1 || need+=(nasm)
command -v tmux >/dev/null 2>&1 || need+=(tmux)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v gdb >/dev/null 2>&1 || need+=(gdb)
command -v make >/dev/null 2>&1 || need+=(make)
command -v groff >/dev/null 2>&1 || need+=(groff-base)
if ! printf 'int main(void){return 0;}\n' | gcc -m32 -x c - -o /tmp/hlm-m32-probe.$$ >/dev/null 2>&1; then
  need+=(gcc-multilib)
fi
rm -f /tmp/hlm-m32-probe.$$
[ -d /usr/src/googletest ] || [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi
