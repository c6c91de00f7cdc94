#!/bin/sh
# Every dynamic symbol the library defines is a qv_ function of its version
# node, and it carries a soname of its major version.
set -eu
lib=$1
others=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v -E '^(qv_[a-z0-9_]+@@QUORVANE_1|QUORVANE_1)$' || true)
if [ -n "$others" ]; then
  echo "exported beside the API:"; echo "$others"; exit 1
fi
count=$(nm -D --defined-only "$lib" | grep -c ' T qv_')
[ "$count" -ge 20 ] || { echo "only $count qv_ functions exported"; exit 1; }
objdump -p "$lib" | grep -q 'SONAME *libquorvane\.so\.1$' || { echo "no soname libquorvane.so.1"; exit 1; }
echo "$count functions, soname libquorvane.so.1"
