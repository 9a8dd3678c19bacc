#!/bin/sh
# Runs one fuzz target for a given number of seconds, starting from its
# committed corpus (fuzz/corpus/NAME) and dictionary (fuzz/NAME.dict).
# Inputs it finds go to a working corpus (default: a scratch folder removed
# afterwards); a crashing input is written to the current folder.
#   run.sh FUZZER NAME SECONDS [WORKING_CORPUS] [more libFuzzer options]
set -eu
fuzzer=$1 name=$2 seconds=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  work=$1
  shift
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
dict=
[ -f "$here/$name.dict" ] && dict="-dict=$here/$name.dict"
# -timeout: a unit that runs for 10 s hangs (the slowest unit is reported at the
# end; on a busy machine a fast unit can wait a second for a core);
# -rss_limit_mb: no input may grow the memory without bound.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 $dict "$@" \
  "$work" "$here/corpus/$name"
