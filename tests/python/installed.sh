#!/usr/bin/env bash
# The Python module as users install it: by `cmake --install` from a build
# made with -DQUORVANE_PYTHON=ON into a scratch prefix, and by
# `pip install --no-build-isolation .` into a venv that sees the system's
# packages; each install then runs the module's tests.
# Usage: tests/python/installed.sh <build dir> [python]
set -euo pipefail
build=$1
python=${2:-python3}
here=$(cd "$(dirname "$0")/../.." && pwd)
binary=$(cd "$build" && pwd)/quorvane
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
site=$("$python" "$here/python/site_dir.py" "$scratch/prefix")
(cd "$scratch" && PYTHONPATH="$site" "$python" -c "
import quorvane, sys
assert quorvane.__file__.startswith(sys.argv[1]), quorvane.__file__
r = quorvane.quantize(quorvane.read_image(sys.argv[2]), 16)
assert r.palette.shape == (16, 3)
" "$site" "$here/samples/sample.bmp")

"$python" -m venv --system-site-packages "$scratch/venv"
# A copy of the checkout, so that pip's build leaves nothing in it.
mkdir -p "$scratch/src" && (cd "$here" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 cp --parents -t "$scratch/src")
QUORVANE_BUILD_JOBS=${QUORVANE_BUILD_JOBS:-2} "$scratch/venv/bin/pip" install -q --no-build-isolation \
  --no-index "$scratch/src" >/dev/null
(cd "$scratch" && QUORVANE_BINARY="$binary" "$scratch/venv/bin/python" -m pytest -q -p no:cacheprovider \
  "$scratch/src/tests/python")
