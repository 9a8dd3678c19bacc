#!/bin/sh
# retried-tests.sh LOG: names every test in a ctest log (Testing/Temporary/
# LastTest.log) that failed and then passed when ctest ran it again, so that a
# pass on a retry is never taken for a clean one.
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3 }
  /^Test Failed\./ { failed[name] = 1 }
  /^Test Passed\./ { if (failed[name]) retried[name] = 1 }
  END {
    count = 0
    for (name in retried) list[++count] = name
    if (count == 0) { print "No test needed a retry."; exit }
    print "Passed only on a retry (" count "):"
    for (i = 1; i <= count; i++) print "  " list[i]
  }
' "$1"
