#!/usr/bin/env bash
# Builds the Debian package and checks it as a user's machine would see it: the files it
# installs, the libraries it depends on, lintian's verdict, and boxdeck-cli run from the
# unpacked package against an image, finding the installed catalogue.
#   package_test.sh BUILD_DIR MKIMAGE
set -euo pipefail
build=$1
mkimage=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --build "$build" --target package >/dev/null
deb=$(ls "$build"/boxdeck_*_*.deb)
[[ $(basename "$deb") =~ ^boxdeck_[0-9.]+_[a-z0-9]+\.deb$ ]] || fail "package name $(basename "$deb")"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for expected in ./usr/bin/boxdeck ./usr/bin/boxdeck-cli \
    ./usr/share/boxdeck/model.ini ./usr/share/boxdeck/INSTALLMBOOT ./usr/share/boxdeck/flashdump.tar.gz \
    ./usr/share/applications/boxdeck.desktop \
    ./usr/share/icons/hicolor/48x48/apps/boxdeck.png \
    ./usr/share/icons/hicolor/128x128/apps/boxdeck.png \
    ./usr/share/icons/hicolor/256x256/apps/boxdeck.png \
    ./usr/share/man/man1/boxdeck.1.gz ./usr/share/man/man1/boxdeck-cli.1.gz \
    ./usr/share/doc/boxdeck/copyright ./usr/share/doc/boxdeck/changelog.gz; do
    grep -qxF "$expected" <<<"$files" || fail "$expected is not in the package"
done
# what only developers need stays out
if grep -E 'boxsim|mkimage|_tests|testnet|fontconv' <<<"$files"; then
    fail "the package holds test or tool files"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6core6 libcurl4; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# lintian: no errors and no warnings (informational tags are listed, not fatal)
verdict=$(lintian --allow-root "$deb" 2>&1 || true)
if grep -E '^[EW]: ' <<<"$verdict"; then
    fail "lintian found errors or warnings"
fi

root=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$root" "$work"' EXIT
dpkg -x "$deb" "$root"
"$mkimage" --model pra410-flash --size 4096 "$work/pra410.img" >/dev/null
# an empty working folder: the catalogue comes from the unpacked package
# the programs find their private library by its installed path; here it lies under $root
export LD_LIBRARY_PATH="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/boxdeck"
output=$(cd "$work" && BOXDECK_DATADIR="$root/usr/share/boxdeck" "$root/usr/bin/boxdeck-cli" header pra410.img)
grep -q "========== PRA410 head info ==========" <<<"$output" || fail "header without the installed catalogue: $output"
"$root/usr/bin/boxdeck-cli" --version | grep -q "^boxdeck-cli [0-9]" || fail "no version"
# the installed programs name their private library folder as their run path
readelf -d "$root/usr/bin/boxdeck-cli" | grep -q "R.*PATH.*/usr/lib/.*/boxdeck" || fail "boxdeck-cli has no run path to libmanager"
echo "package ok: $(basename "$deb")"
