#!/usr/bin/env bash
# Prints the boot menu's figures: start to menu drawn (simulation build, a queued OK key
# ends each run right after the first draw), the memory the program itself holds while
# the menu waits, and the size of the static big-endian receiver binary. Figures only;
# nothing here fails on a number.
#   bootmenu/bench/run-bench.sh [build-dir] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-20}"
sim="$build/bootmenu/bootmenu-sim"
font="$build/packages/vorn_arial.fnt"
ppc="$build/bootmenu-ppc/bootmenu"

work="$(mktemp -d)"
menu_pid=""
cleanup() {
  [ -n "$menu_pid" ] && kill "$menu_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/mboot/bin"
for i in 1 2 3 4 5 6 7 8 9; do mkdir -p "$work/mboot/images/image_$i"; done
mkfifo "$work/rcu" "$work/fp"
exec 7<>"$work/rcu" 8<>"$work/fp"
export BOOTMENU_SIM_RCU="$work/rcu" BOOTMENU_SIM_FP="$work/fp" BOOTMENU_SIM_SCRIPT="$work/ib.sh" \
       BOOTMENU_SIM_FONT="$font"

one_run() {  # prints "microseconds peak-kilobytes"
  printf 'simages=image_9\ntimeout=0\n' > "$work/mboot/.mboot.cfg"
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

# The resident memory of a running menu, from the kernel's per-mapping counts: the
# program's own pages, without the screen (the receiver maps its framebuffer, which is
# video memory; the memory-screen builds map "/memfd:bootmenu-screen" in its place) and
# without the kernel's vdso. Under qemu only the guest's address range counts, not the
# emulator's own memory. Prints "file-backed-KiB private-KiB screen-KiB".
own_memory() {  # pid [low-address high-address], addresses in hex without 0x
  awk -v lo="${2:-0}" -v hi="${3:-ffffffffffffffff}" '
    function hex(s,   i, n) { n = 0; s = tolower(s)
      for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return n }
    BEGIN { low = hex(lo); high = hex(hi) }
    /^[0-9a-f]+-[0-9a-f]+ / {
      split($1, range, "-"); start = hex(range[1])
      inside = start >= low && start < high
      name = $6; file = $5 != "0"
      skip = name ~ /^\[(vdso|vvar|vsyscall)\]$/
      screen = $0 ~ /memfd:bootmenu-screen/
      next }
    /^Rss:/ && inside && !skip {
      if (screen) scr += $2; else if (file) f += $2; else p += $2 }
    END { printf "%d %d %d\n", f, p, scr }' "/proc/$1/smaps"
}

# Starts a memory-screen menu (the command line in "$@"), lets it draw and settle, takes
# its figures, then ends it with OK. Prints own_memory's figures.
measure_menu() {  # settle-seconds low high command...
  local settle=$1 lo=$2 hi=$3; shift 3
  printf 'simages=image_9\ntimeout=0\n' > "$work/mboot/.mboot.cfg"
  "$@" "$work/mboot" > /dev/null &
  menu_pid=$!
  sleep "$settle"
  own_memory "$menu_pid" "$lo" "$hi"
  printf '\x00\x25' >&7
  wait "$menu_pid" || true
  menu_pid=""
  rm -f "$work/ib.sh"
}

print_memory() {  # label, then own_memory's three figures
  awk -v label="$1" -v f="$2" -v p="$3" -v s="$4" 'BEGIN {
    printf "memory while the menu waits, %s: %d KiB (program text and data from the file %d KiB, private %d KiB; screen %d KiB not counted)\n",
           label, f + p, f, p, s }'
}

for _ in $(seq "$runs"); do one_run; done > "$work/runs"
sort -n "$work/runs" | awk -v n="$runs" '
  { t[NR] = $1; if ($2 > rss) rss = $2 }
  END { printf "start to menu drawn and handed over: median %.2f ms, best %.2f ms, worst %.2f ms (%d runs, 10 entries)\n",
               t[int((n + 1) / 2)] / 1000, t[1] / 1000, t[n] / 1000, n
        printf "peak resident memory of the dynamic simulation build (shared C library and PNG writer included): %d KiB\n", rss }'

static_host="$build/bootmenu/bootmenu-memscreen-static"
if [ -x "$static_host" ]; then
  print_memory "static build on this machine" $(measure_menu 0.5 0 ffffffffffffffff "$static_host")
fi
memscreen_ppc="$build/bootmenu-ppc/bootmenu-memscreen"
if [ -x "$memscreen_ppc" ] && command -v qemu-ppc-static > /dev/null; then
  # the guest's 4 GiB at a known place in the emulator's address space
  figures=$(measure_menu 2 100000000 200000000 qemu-ppc-static -B 0x100000000 "$memscreen_ppc")
  print_memory "static PowerPC build under qemu-ppc-static" $figures
  # This kernel maps file pages around each fault in blocks, so the figures above count
  # nearly all of the program text. The pages of code a whole run executes (start, menu,
  # OK, hand-off), from qemu's translation log, bound from below what a kernel mapping only
  # the touched pages would count.
  printf 'simages=image_9\ntimeout=0\n' > "$work/mboot/.mboot.cfg"
  printf '\x00\x25' >&7
  qemu-ppc-static -d in_asm -D "$work/qemu.log" "$memscreen_ppc" "$work/mboot" > /dev/null || true
  rm -f "$work/ib.sh"
  grep -oE '^0x[0-9a-f]+' "$work/qemu.log" | awk -v private="$(echo $figures | cut -d' ' -f2)" '
    { page[substr($1, 1, length($1) - 3)] = 1 }
    END { n = length(page)
          printf "program text a whole run executes (PowerPC): %d pages, %d KiB; with the private pages: %d KiB\n",
                 n, n * 4, n * 4 + private }'
fi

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
