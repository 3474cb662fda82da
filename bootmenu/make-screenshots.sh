#!/usr/bin/env bash
# Draws the boot menu with the simulation build and keeps the pictures as
# docs/screenshots/bootmenu-*.png.
#   bootmenu/make-screenshots.sh [build-dir]     (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
sim="$build/bootmenu/bootmenu-sim"
font="$build/packages/vorn_arial.fnt"
[ -x "$sim" ] && [ -f "$font" ] || { echo "build bootmenu-sim and vorn_arial_font in $build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'exec 7>&- 8>&- 2>/dev/null || true; rm -rf "$work"' EXIT

# one run of the menu: images, configuration, remote keys (hex byte pairs)
scene() {
  local dir="$work/$1"; shift
  local cfg="$1"; shift
  local keys="$1"; shift
  mkdir -p "$dir/mboot/bin" "$dir/shots"
  for image in "$@"; do mkdir -p "$dir/mboot/images/$image"; done
  printf '%b' "$cfg" > "$dir/mboot/.mboot.cfg"
  mkfifo "$dir/rcu" "$dir/fp"
  exec 7<>"$dir/rcu" 8<>"$dir/fp"
  printf '%b' "$keys" >&7
  BOOTMENU_SIM_RCU="$dir/rcu" BOOTMENU_SIM_FP="$dir/fp" BOOTMENU_SIM_SCRIPT="$dir/ib.sh" \
    BOOTMENU_SIM_FONT="$font" BOOTMENU_SIM_SHOTS="$dir/shots" \
    "$sim" "$dir/mboot" > "$dir/out.txt" || [ $? -eq 1 ]
  exec 7>&- 8>&-
}

out="$root/docs/screenshots"
mkdir -p "$out"

# the menu as it comes up, the configured image preselected; then OK
scene first 'simages=Backup_May\ntimeout=0\n' '\x00\x25' Backup_May Nightly_0412 Test_Image
cp "$work/first/shots/frame-001.png" "$out/bootmenu-menu.png"

# ten entries: up from FLASH wraps to the last one and the page scrolls with it
scene paged 'simages=FLASH\ntimeout=0\n' '\x00\x21\x00\x25' \
  Image_01 Image_02 Image_03 Image_04 Image_05 Image_06 Image_07 Image_08 Image_09
cp "$work/paged/shots/frame-002.png" "$out/bootmenu-paged.png"

echo "wrote $out/bootmenu-menu.png $out/bootmenu-paged.png"
