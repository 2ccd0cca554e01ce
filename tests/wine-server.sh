#!/bin/sh
# Starts wine's server and services before the Windows tests, or stops them after, in the wine
# prefix that WINEPREFIX names (made at the first start). Their output goes nowhere, so no test
# runner's pipe is kept open by them.
export WINEDEBUG=-all
case "$1" in
  start)
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit 0 </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
