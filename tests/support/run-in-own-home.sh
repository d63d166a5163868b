#!/bin/sh
# Runs one test program in a fresh home folder of its own, so that it meets none of the settings, caches,
# sockets or agents of the user who runs the tests, of another test or of another checkout. Everything a
# program derives from HOME (the settings, the caches, the launchctl stand-in's agents) follows it; the
# XDG variables that could point elsewhere are dropped, and the runtime folder is private to this run.
home=$(mktemp -d "${TMPDIR:-/tmp}/tolva-test-home.XXXXXX") || exit 1
mkdir -m 700 "$home/runtime" || exit 1
HOME="$home"
XDG_RUNTIME_DIR="$home/runtime"
export HOME XDG_RUNTIME_DIR
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME LAUNCHCTL_STANDIN_STATE_DIR \
    DBUS_SESSION_BUS_ADDRESS
"$@"
status=$?
rm -rf "$home"
exit $status
