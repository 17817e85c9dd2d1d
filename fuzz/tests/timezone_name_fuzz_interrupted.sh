#!/bin/sh
# An interrupted timezone_name_fuzz leaves no zoneinfo tree behind. For each signal: start the
# target on its seeds for a long run with a TMPDIR of its own, wait until it is fuzzing, signal that
# process, wait for it to end and look for what it left.
# Usage: timezone_name_fuzz_interrupted.sh <timezone_name_fuzz> <seed corpus> <work directory>
set -u
fuzzer=$1
seeds=$2
work=$3
failed=0

# Whether process $1 has a handler for signal number $2 (below 33).
catches() {
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
  [ -n "$mask" ] && [ $(((0x${mask#????????} >> ($2 - 1)) & 1)) -eq 1 ]
}

for signal in INT:2 TERM:15; do
  stop=${signal%:*}
  number=${signal#*:}
  dir=$work/$stop
  rm -rf "$dir"
  mkdir -p "$dir/tmp" "$dir/corpus"
  # A background job starts with SIGINT ignored; env restores it, as at a terminal.
  env --default-signal=INT TMPDIR="$dir/tmp" \
    "$fuzzer" -max_total_time=600 -interrupted_exit_code=72 "$dir/corpus" "$seeds" >"$dir/log" 2>&1 &
  pid=$!
  # Signalled once its tree exists and libFuzzer's handler is in place (the process catches it).
  until [ -n "$(ls "$dir/tmp")" ] && catches "$pid" "$number"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "SIG$stop: the target ended before making its tree (log: $dir/log)"
      exit 1
    fi
    sleep 0.1
  done
  kill -s "$stop" "$pid"
  wait "$pid"
  status=$?
  if [ "$status" -ne 72 ]; then
    echo "SIG$stop: the target ended with status $status, not as interrupted (log: $dir/log)"
    failed=1
  fi
  left=$(ls "$dir/tmp")
  if [ -n "$left" ]; then
    echo "SIG$stop: left behind: $left"
    failed=1
  fi
done
exit $failed
