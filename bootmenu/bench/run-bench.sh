#!/usr/bin/env bash
# Prints the boot menu's figures: start to menu drawn (simulation build, a queued OK key
# ends each run right after the first draw), peak memory, and the size of the static
# big-endian receiver binary. Figures only; nothing here fails on a number.
#   bootmenu/bench/run-bench.sh [build-dir] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-20}"
sim="$build/bootmenu/bootmenu-sim"
font="$build/packages/vorn_arial.fnt"
ppc="$build/bootmenu-ppc/bootmenu"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mboot/bin"
for i in 1 2 3 4 5 6 7 8 9; do mkdir -p "$work/mboot/images/image-$i"; done
mkfifo "$work/rcu" "$work/fp"
exec 7<>"$work/rcu" 8<>"$work/fp"
export BOOTMENU_SIM_RCU="$work/rcu" BOOTMENU_SIM_FP="$work/fp" BOOTMENU_SIM_SCRIPT="$work/ib.sh" \
       BOOTMENU_SIM_FONT="$font"

one_run() {  # prints "milliseconds peak-kilobytes"
  printf 'simages=image-9\ntimeout=0\n' > "$work/mboot/.mboot.cfg"
  printf '\x00\x25' >&7
  local start end
  start=$(date +%s%N)
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%M' -o "$work/rss" "$sim" "$work/mboot" > /dev/null || true
  else
    echo 0 > "$work/rss"; "$sim" "$work/mboot" > /dev/null || true   # Debian's "time" measures memory
  fi
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(tail -n 1 "$work/rss")"
  [ -f "$work/ib.sh" ] || { echo "no hand-off script written" >&2; exit 1; }
  rm -f "$work/ib.sh"
}

for _ in $(seq "$runs"); do one_run; done > "$work/runs"
sort -n "$work/runs" | awk -v n="$runs" '
  { t[NR] = $1; if ($2 > rss) rss = $2 }
  END { printf "start to menu drawn and handed over: median %.2f ms, best %.2f ms, worst %.2f ms (%d runs, 10 entries)\n",
               t[int((n + 1) / 2)] / 1000, t[1] / 1000, t[n] / 1000, n
        printf "peak resident memory (simulation build): %d KiB\n", rss }'

if [ -f "$ppc" ]; then
  printf 'static PowerPC receiver binary: %d bytes' "$(stat -c %s "$ppc")"
  if command -v powerpc-linux-gnu-size > /dev/null; then
    powerpc-linux-gnu-size "$ppc" | awk 'NR == 2 { printf " (text %d, data %d, bss %d)", $1, $2, $3 }'
  fi
  echo
  stripped="$build/bootmenu-ppc/bootmenu.stripped"
  [ -f "$stripped" ] && printf 'stripped, as the multiboot package ships it: %d bytes\n' "$(stat -c %s "$stripped")"
fi
host="$build/bootmenu/bootmenu"
[ -f "$host" ] && printf 'host receiver binary (dynamic, libc only): %d bytes\n' "$(stat -c %s "$host")"
if [ -f "$build/bootmenu-ppc/bootmenu_selfcheck" ] && command -v qemu-ppc-static > /dev/null; then
  start=$(date +%s%N)
  qemu-ppc-static "$build/bootmenu-ppc/bootmenu_selfcheck" "$font" > /dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "big-endian self-check under qemu-ppc-static: %.1f ms\n", ns / 1e6 }'
fi
