#!/usr/bin/env bash
# Differential check against the oracle: the commit whose results were
# verified against an independent implementation. It is built from this
# repository's own history and run beside the current binary on a seeded
# matrix of option sets and images; any difference fails the check.
#
#   tests/oracle/oracle.sh [CURRENT_BINARY]     (default: build/quorvane)
#
# Environment:
#   QUORVANE_ORACLE_SEED2=N    add a second random matrix from seed N
#   QUORVANE_ORACLE_RUNS=N     random runs per seed (default 3000)
#   QUORVANE_ORACLE_EXTRA=...  '|'-separated argument sets appended to the
#                              current binary only, one picked per run (the
#                              default is the extra= line of extra.conf)
#   QUORVANE_ORACLE_ONLY=K,..  run only these case keys (as printed)
#   QUORVANE_ORACLE_KEEP=1     keep the work directory (inputs of a mismatch)
#   QUORVANE_ORACLE_REBUILD=1  rebuild the oracle even if a cached one exists
set -euo pipefail

readonly ORACLE_COMMIT=99b27a9e077cbc1429bc4b27b2f92cf4f76435ba
readonly SEED=1

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
current=$(realpath "${1:-$root/build/quorvane}")
cache="$root/build/oracle"
oracle="$cache/quorvane-$ORACLE_COMMIT"
jobs=$(nproc)

if [[ ! -x $current ]]; then
  echo "oracle: no current binary at $current (build it first)" >&2
  exit 1
fi

have_commit() { git -C "$root" cat-file -e "$ORACLE_COMMIT^{commit}" 2>/dev/null; }

build_oracle() {
  if ! have_commit; then
    echo "oracle: commit $ORACLE_COMMIT is not in this clone; fetching history"
    if [[ $(git -C "$root" rev-parse --is-shallow-repository) == true ]]; then
      git -C "$root" fetch --quiet --unshallow || true
    fi
    have_commit || git -C "$root" fetch --quiet origin "$ORACLE_COMMIT" || true
    if ! have_commit; then
      echo "oracle: commit $ORACLE_COMMIT is missing from this repository's history" \
        "(a shallow clone?); fetch it (git fetch --unshallow) and run again" >&2
      exit 1
    fi
  fi
  local tmp
  tmp=$(mktemp -d /tmp/quorvane-oracle-build.XXXXXX)
  # The worktree is registered in the repository: always unregister it.
  trap 'git -C "$root" worktree remove --force "$tmp/src" 2>/dev/null || true;
        rm -rf "$tmp"; git -C "$root" worktree prune' EXIT
  git -C "$root" worktree add --quiet --detach "$tmp/src" "$ORACLE_COMMIT"
  cmake -S "$tmp/src" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF \
    >"$tmp/configure.log" || { cat "$tmp/configure.log"; exit 1; }
  cmake --build "$tmp/build" -j"$(( jobs < 4 ? jobs : 4 ))" --target quorvane \
    >"$tmp/build.log" || { cat "$tmp/build.log"; exit 1; }
  mkdir -p "$cache"
  cp "$tmp/build/quorvane" "$oracle.part"
  mv "$oracle.part" "$oracle"
  git -C "$root" worktree remove --force "$tmp/src"
  rm -rf "$tmp"
  trap - EXIT
}

start=$SECONDS
if [[ ! -x $oracle || ${QUORVANE_ORACLE_REBUILD:-0} == 1 ]]; then
  build_oracle
  echo "oracle: built ${ORACLE_COMMIT:0:12} in $(( SECONDS - start )) s"
else
  echo "oracle: using the cached build $oracle"
fi

if [[ -v QUORVANE_ORACLE_EXTRA ]]; then
  extra=$QUORVANE_ORACLE_EXTRA
else
  extra=$(sed -n 's/^extra=//p' "$here/extra.conf")
fi
seeds=(--seed "$SEED")
[[ -n ${QUORVANE_ORACLE_SEED2:-} ]] && seeds+=(--seed "$QUORVANE_ORACLE_SEED2")
keep=()
status=0
[[ ${QUORVANE_ORACLE_KEEP:-0} == 1 ]] && keep=(--keep)

python3 "$here/compare.py" --oracle "$oracle" --current "$current" --repo "$root" "${seeds[@]}" \
  --runs "${QUORVANE_ORACLE_RUNS:-3000}" --jobs "$jobs" --extra "$extra" \
  --only "${QUORVANE_ORACLE_ONLY:-}" "${keep[@]}" || status=$?
echo "oracle: finished in $(( SECONDS - start )) s"
exit $status
