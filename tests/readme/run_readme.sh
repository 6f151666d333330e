#!/usr/bin/env bash
# Runs the commands that README.md shows, so its examples cannot rot.
#   run_readme.sh SOURCE_DIR BUILD_DIR
# Every fenced ```sh block is run with bash -e, in order, in one scratch
# directory that holds `build` (this build directory) and `examples` (the
# source tree's), with HOME pointing inside it, so "$HOME/hlmkit" is a
# scratch prefix. Two blocks name the repository's own scripts: the main job
# (scripts/build.sh) is run in the source tree as written; the test command
# (scripts/test.sh) is the command this test runs under, so it is checked to
# be what CI runs instead of being started again.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
readme="$source_dir/README.md"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/hlm-readme.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/work"
ln -s "$build_dir" "$scratch/work/build"
ln -s "$source_dir/examples" "$scratch/work/examples"

# Split the blocks into numbered files.
awk -v dir="$scratch" '
  /^```sh[[:space:]]*$/ { n++; file = sprintf("%s/block%02d.sh", dir, n); inblock = 1; next }
  /^```/ && inblock     { inblock = 0; close(file); next }
  inblock               { print > file }
' "$readme"

blocks=("$scratch"/block*.sh)
[ -e "${blocks[0]}" ] || { echo "README.md has no sh blocks"; exit 1; }

# The blocks are one terminal session, as a reader types them: what one
# block exports (PATH) holds for the next. The session stops at the first
# failing command, and the marker lines say which block it was in.
session="$scratch/session.sh"
{
  echo 'set -eo pipefail'
  echo "cd \"$scratch/work\""
  for block in "${blocks[@]}"; do
    name=$(basename "$block" .sh)
    echo "echo '== README $name'"
    if grep -qx 'scripts/test.sh' "$block"; then
      [ "$(wc -l < "$block")" -eq 1 ] || { echo "the test command's block must hold it alone" >&2; exit 1; }
      echo "grep -q 'exec scripts/test.sh' \"$source_dir/.ci/run\""
    elif grep -qx 'scripts/build.sh' "$block"; then
      echo "(cd \"$source_dir\" && bash -e -o pipefail \"$block\") > \"$scratch/build.out\" 2>&1 || { tail -n 40 \"$scratch/build.out\"; exit 1; }"
    else
      echo "source \"$block\""
    fi
  done
  echo "echo '== README: every block ran'"
} > "$session"
HOME="$scratch/home" bash "$session"
