#!/bin/sh
# One wine session for a test run: `start PREFIX PROGRAM` makes a fresh
# prefix, starts a persistent wineserver for it and warms it with one run of
# PROGRAM whose output goes nowhere; `stop PREFIX` stops exactly that server.
set -eu
action=$1
export WINEPREFIX=$2
server=${STILLWEND_WINESERVER:-/usr/lib/wine/wineserver64}
case $action in
  start)
    # A server left by an interrupted run of this prefix goes first.
    if [ -d "$WINEPREFIX" ]; then "$server" -k 2>/dev/null || true; "$server" -w 2>/dev/null || true; fi
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # It forks into the background; its output must not hold CTest's pipe open.
    "$server" -p </dev/null >/dev/null 2>&1
    "$STILLWEND_WINE64" "$3" --gtest_list_tests </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$server" -k
    "$server" -w
    ;;
esac
