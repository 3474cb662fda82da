#!/usr/bin/env bash
# The whole menu on another machine type: the memory-screen build under an emulator,
# with a down and an OK key from the remote FIFO; checks the hand-off files and status.
#   run-menu.sh EMULATOR MENU-BINARY FONT
set -euo pipefail
emulator="$1" menu="$2" font="$3"
work="$(mktemp -d)"
trap 'exec 7>&- 8>&- 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/mboot/bin" "$work/mboot/images/alpha"
printf 'simages=FLASH\ntimeout=0\n' > "$work/mboot/.mboot.cfg"
mkfifo "$work/rcu" "$work/fp"
exec 7<>"$work/rcu" 8<>"$work/fp"
printf '\x00\x22\x00\x25' >&7
status=0
BOOTMENU_SIM_RCU="$work/rcu" BOOTMENU_SIM_FP="$work/fp" BOOTMENU_SIM_SCRIPT="$work/ib.sh" \
  BOOTMENU_SIM_FONT="$font" timeout 60 "$emulator" "$menu" "$work/mboot" > "$work/out.txt" || status=$?
expected_script="$(printf '#!/bin/sh\ncd %s/mboot/bin\n./startImage alpha' "$work")"
fail() { echo "FAILED: $1"; cat "$work/out.txt"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
[ "$(cat "$work/ib.sh")" = "$expected_script" ] || fail "boot script: $(cat "$work/ib.sh")"
[ "$(cat "$work/mboot/.mboot.cfg")" = "$(printf 'simages=alpha\ntimeout=0')" ] || fail "configuration"
grep -q '^ line :1, index\[1\], 1$' "$work/out.txt" || fail "menu not drawn with the cursor moved"
echo "menu run ok: down, OK, hand-off to alpha, status 1"
