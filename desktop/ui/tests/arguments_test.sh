#!/bin/sh
# boxdeck's command line: what it takes, what it refuses, and that neither --help nor a
# wrong word opens the window. One case a line: arguments | exit status | stream | first line.
set -u
boxdeck=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

check() {   # ARGS EXPECTED_STATUS STREAM FIRST_LINE
    args=$1 status=$2 stream=$3 first=$4
    # a window that opens by mistake would wait for ever: the time limit tells
    QT_QPA_PLATFORM=offscreen HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
        timeout 10 sh -c "cd '$work' && exec '$boxdeck' $args" >"$work/out" 2>"$work/err"
    got=$?
    line=$(head -n 1 "$work/$stream")
    if [ "$got" != "$status" ] || { [ -n "$first" ] && [ "${line#"$first"}" = "$line" ]; }; then
        echo "FAILED: boxdeck $args: status $got (expected $status), first line of $stream: \"$line\" (expected \"$first\")"
        failed=1
    fi
}

check "--help"                    0 out "Usage: boxdeck [--user-folder] [--screenshots DIR]"
check "-h"                        0 out "Usage: boxdeck"
check "--version"                 0 out "boxdeck "
check "--bogus"                   2 err "boxdeck: unknown option --bogus"
check "extra words"               2 err "boxdeck: unexpected argument \"extra\""
check "--user-folder --bogus"     2 err "boxdeck: unknown option --bogus"
check "--screenshots"             2 err "boxdeck: --screenshots needs a folder"
check "--user-folder --help"      0 out "Usage: boxdeck"
# the user folder is not made for a command line that is refused
[ -e "$work/config/boxdeck" ] && { echo "FAILED: a refused command line made the user folder"; failed=1; }
# --user-folder together with --screenshots: both are taken
check "--user-folder --screenshots shots" 0 out ""
[ -f "$work/config/boxdeck/shots/window-about.png" ] ||
    { echo "FAILED: --screenshots with --user-folder wrote no picture in the user folder"; failed=1; }
exit $failed
