#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and CI need, only those
# missing, so that a fresh clone on a fresh machine builds and tests with the
# README's commands. Run as root, or as a user who may use sudo.
#
#   tools/install-deps.sh            what the build and the test suite need
#   tools/install-deps.sh --measure  and what tools/measure_presets.sh needs
set -euo pipefail

packages=(
  cmake g++ pkg-config
  libpng-dev libjpeg62-turbo-dev libgif-dev zlib1g-dev # image files
  libgtest-dev libgmock-dev libbenchmark-dev # tests and benchmarks
  locales # the locale test's own comma locale is made from its sources
  clang libclang-rt-14-dev clang-format # CI's clang build, the fuzz targets, the format check
  python3-dev python3-venv python3-pybind11 pybind11-dev python3-setuptools python3-wheel # the Python module
  python3-numpy python3-pil python3-pytest python3-dask python3-distributed # its tests and the Dask example
)
if [[ ${1:-} == --measure ]]; then
  # The peer, the photographs, and what tools/make_graphics.sh draws with.
  packages+=(pngquant python3-skimage imagemagick xvfb xterm x11-apps x11-utils python3-matplotlib
    python3-numpy fonts-dejavu-core)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -ne 0 ]] && as_root=(sudo)
echo "install-deps: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
