#!/bin/sh
# Builds the libFuzzer targets of the parsers of outside input (tests/fuzz)
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/,
# then runs each one for SECONDS (default 30) from its samples in
# tests/data/<name>/.
#   scripts/fuzz.sh [SECONDS] [NAME...]
# NAME is a target of tests/fuzz/fuzz_<NAME>.cpp (valor, balanca, ibpt, ini, sat, extrato_sat, tef);
# all of them by default.
# A crash, a sanitizer report, a hang or a broken property fails the run; the
# input that caused it is kept in build-fuzz/crashes/<name>-crash-<sha1> (or
# -timeout-, -leak-, -oom-) and the target's log in build-fuzz/logs/<name>.log.
# Replay one with: build-fuzz/tests/fuzz/fuzz_<name> build-fuzz/crashes/<file>
# The corpus grows in build-fuzz/corpus/<name>/, never in tests/data, so a
# later run goes on from where the last one stopped.
set -eu
cd "$(dirname "$0")/.."

TEMPO="${1:-30}"
[ $# -gt 0 ] && shift
ALVOS="$*"
if [ -z "$ALVOS" ]; then
  for f in tests/fuzz/fuzz_*.cpp; do
    f="${f##*/fuzz_}"
    ALVOS="$ALVOS ${f%.cpp}"
  done
fi
B="${PDV_FUZZ_BUILD_DIR:-build-fuzz}"

case "$TEMPO" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] [NAME...]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
# Shared with other builds on the same machine: one compile at a time.
LOCK=/tmp/pdv-build.lock
flock "$LOCK" cmake -S . -B "$B" -G Ninja -DPDV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=""
for a in $ALVOS; do targets="$targets fuzz_$a"; done
# shellcheck disable=SC2086
flock "$LOCK" cmake --build "$B" -j2 --target $targets

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

mkdir -p "$B/crashes" "$B/logs"
falhas=""
for a in $ALVOS; do
  corpus="$B/corpus/$a"
  mkdir -p "$corpus"
  # A copy of the samples: libFuzzer writes what it finds into its corpus.
  if [ -d "tests/data/$a" ]; then cp -R "tests/data/$a/." "$corpus/"; fi
  set -- -max_total_time="$TEMPO" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$B/crashes/$a-"
  case "$a" in
    valor) set -- "$@" -max_len=64 ;;
    balanca) set -- "$@" -max_len=512 ;;
    tef) set -- "$@" -max_len=4096 ;;
  esac
  if [ -f "tests/fuzz/$a.dict" ]; then set -- "$@" -dict="tests/fuzz/$a.dict"; fi
  log="$B/logs/$a.log"
  echo "== fuzz_$a for ${TEMPO}s"
  if "$B/tests/fuzz/fuzz_$a" "$@" "$corpus" >"$log" 2>&1; then
    grep -E '^(stat::number_of_executed_units|#[0-9]+[[:space:]]+DONE)' "$log" || true
  else
    echo "!! fuzz_$a failed; last lines of $log:"
    tail -n 60 "$log"
    grep -A1 '^\*\*\* ' "$log" || true
    falhas="$falhas $a"
  fi
done

if [ -n "$falhas" ]; then
  echo "fuzzing failed:$falhas; inputs kept in $B/crashes/:" >&2
  ls -1 "$B/crashes" >&2
  exit 1
fi
echo "fuzzing: no crash, no broken property"
