#!/usr/bin/env bash
# Holds the project's own includes in src/ and python/ to the layers: each folder may
# include only the folders its row names (system headers are free). The
# build's link lines hold the same table (each qv_* library links, PUBLIC,
# what its row names).
# Usage: tools/check_layering.sh [source root (default: this checkout)]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# The stages stand side by side on common/ and know nothing above them; core/
# runs them; quality/ measures results with color/'s colour difference; the
# library (with its public header, quorvane/) and the program stand on core/,
# and only the program reads and writes files.
stages="color edge cut map"
declare -A allowed=(
  [common]="common"
  [color]="common color"
  [edge]="common edge"
  [cut]="common cut"
  [map]="common map"
  [quality]="common color quality"
  [formats]="common formats"
  [core]="common $stages core"
  [lib]="common $stages core lib quorvane"
  [cli]="common $stages quality core formats cli quorvane"
)

status=0
cd "$root/src"
for dir in */; do
  dir="${dir%/}"
  if [[ -z "${allowed[$dir]+set}" ]]; then
    echo "check_layering: src/$dir has no row in the table" >&2
    status=1
    continue
  fi
  # file:line:folder of every quoted include that names a folder.
  while IFS=: read -r file line folder; do
    if [[ " ${allowed[$dir]} " != *" $folder "* ]]; then
      echo "check_layering: src/$file:$line includes $folder/, which src/$dir/ may not" >&2
      status=1
    fi
  done < <(grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' -r "$dir" \
             --include='*.h' --include='*.cpp' --include='*.c' |
           sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]*"/:/; s/\/$//')
done

# The Python module stands beside the program: on the C API, and on the
# program's own file formats and quality figures, never on core/ or below.
python_allowed="common formats quality quorvane"
while IFS=: read -r file line folder; do
  if [[ " $python_allowed " != *" $folder "* ]]; then
    echo "check_layering: python/$file:$line includes $folder/, which python/ may not" >&2
    status=1
  fi
done < <(cd "$root/python" && grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' -r . \
           --include='*.h' --include='*.cpp' |
         sed -E 's/^\.\///; s/:[[:space:]]*#[[:space:]]*include[[:space:]]*"/:/; s/\/$//')
exit $status
