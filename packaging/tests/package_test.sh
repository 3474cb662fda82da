#!/usr/bin/env bash
# Builds the Debian package and checks it as a user's machine would see it: the files it
# installs, the libraries it depends on, the hardening and stripping of its programs, the
# menu entry, lintian's verdict, and boxdeck-cli run from the unpacked package against an
# image, finding the installed catalogue.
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
    ./usr/share/icons/hicolor/16x16/apps/boxdeck.png \
    ./usr/share/icons/hicolor/32x32/apps/boxdeck.png \
    ./usr/share/icons/hicolor/48x48/apps/boxdeck.png \
    ./usr/share/icons/hicolor/64x64/apps/boxdeck.png \
    ./usr/share/icons/hicolor/128x128/apps/boxdeck.png \
    ./usr/share/icons/hicolor/256x256/apps/boxdeck.png \
    ./usr/share/icons/hicolor/scalable/apps/boxdeck.svg \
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

# lintian, pedantic and informational too: only the tags that the system's own texts
# cause (the receivers' and the window's words, kept as they are) may show.
allowed_tags='^(spelling-error-in-binary)$'
verdict=$(lintian --allow-root --pedantic -I "$deb" 2>&1 || true)
unexpected=$(awk '/^[EWIPX]: / {print $3}' <<<"$verdict" | sort -u | grep -Ev "$allowed_tags" || true)
if [ -n "$unexpected" ]; then
    echo "$verdict" >&2
    fail "lintian tags beyond the system's own texts: $unexpected"
fi

root=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$root" "$work"' EXIT
dpkg -x "$deb" "$root"

# hardened and stripped as Debian builds its programs
# (readelf's output is taken whole first: grep -q would end the pipe early under pipefail)
for binary in "$root/usr/bin/boxdeck" "$root/usr/bin/boxdeck-cli" "$root"/usr/lib/*/boxdeck/libmanager.so.*.*; do
    name=${binary#"$root"}
    dynamic=$(readelf -dW "$binary")
    grep -Eq 'BIND_NOW|FLAGS.*\bNOW\b' <<<"$dynamic" || fail "$name is not bound at start (BIND_NOW)"
    segments=$(readelf -lW "$binary")
    grep -q GNU_RELRO <<<"$segments" || fail "$name has no read-only relocations (RELRO)"
    sections=$(readelf -SW "$binary")
    ! grep -q '\.comment' <<<"$sections" || fail "$name keeps its .comment section"
    ! grep -q ' \.symtab' <<<"$sections" || fail "$name keeps its symbol table"
done
for binary in "$root/usr/bin/boxdeck" "$root/usr/bin/boxdeck-cli"; do
    symbols=$(readelf --dyn-syms -W "$binary")
    grep -Eq '__[a-z]+_chk@' <<<"$symbols" || fail "${binary#"$root"} calls no fortified libc function"
done

# the menu entry as desktop-file-validate sees it: not a word, not even a hint
validation=$(desktop-file-validate "$root/usr/share/applications/boxdeck.desktop" 2>&1)
[ -z "$validation" ] || fail "desktop-file-validate: $validation"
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
