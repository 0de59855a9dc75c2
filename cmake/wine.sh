#!/bin/sh
# Runs Windows programs under wine in a prefix of their build's own, made on
# first use, with wine's own chatter off.
#
#   wine.sh PREFIX PROGRAM.exe [ARG...]   run a program
#   wine.sh PREFIX --start                make the prefix, keep a server alive
#   wine.sh PREFIX --stop                 stop that server
set -e
WINEPREFIX=$1
shift
export WINEPREFIX
# No debug output, and no offer to install Mono or Gecko in a new prefix.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Names pass between Linux and Windows through the code page wine takes from
# the locale: UTF-8 whatever the caller's, so that every name can pass.
export LC_ALL=C.UTF-8
case "$1" in
--start)
    mkdir -p "$WINEPREFIX"
    # A server that stays makes each start of a program take milliseconds,
    # not the second a fresh server needs. It and the programs wineboot
    # leaves running must not hold on to the caller's output, which a test
    # runner waits on; their words go to a log.
    log=$WINEPREFIX/start.log
    # A server already running for the prefix is used as it is.
    if ! { wineserver --persistent || :; wineboot --init; } </dev/null >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
    ;;
--stop)
    wineserver --kill 2>/dev/null || true
    ;;
*)
    exec wine "$@"
    ;;
esac
