#!/bin/sh
# make-package.sh OUT BOOTMENU FONT: packs the multiboot tool set into the package file
# OUT ("INSTALLMBOOT"): a gzip tar holding "install" and "mbootpkg/bin/" (the tools,
# the boot menu BOOTMENU and its font FONT as "vorn_arial.fnt"). Owner root, fixed
# times, sorted names: the same inputs give the same bytes.
set -eu
[ $# -eq 3 ] || { echo "usage: make-package.sh OUT BOOTMENU FONT" >&2; exit 2; }
out=$1 bootmenu=$2 font=$3
here=$(cd "$(dirname "$0")" && pwd)
for file in "$bootmenu" "$font"; do
    [ -f "$file" ] || { echo "make-package.sh: $file is missing" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/mbootpkg/bin"
install -m 755 "$here/install" "$stage/install"
for tool in "$here"/bin/*; do
    install -m 755 "$tool" "$stage/mbootpkg/bin/"
done
chmod 644 "$stage/mbootpkg/bin/mboot-common.sh"
install -m 755 "$bootmenu" "$stage/mbootpkg/bin/bootmenu"
install -m 644 "$font" "$stage/mbootpkg/bin/vorn_arial.fnt"

tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 --format=ustar \
    -C "$stage" -cf - install mbootpkg | gzip -9 -n > "$out.part"
mv -f "$out.part" "$out"
