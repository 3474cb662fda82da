#!/usr/bin/env bash
# The demo: start one emulated receiver on 127.0.0.2 (or the loopback address given), make
# an update image that fits its model, update it with boxdeck-cli, and show the receiver's
# log and front display. Installs and builds what is missing first; cleans up after itself.
#   scripts/demo.sh [ADDRESS]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
address=${1:-127.0.0.2}
password=demo
if ! [[ $address =~ ^127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$ ]]; then
    echo "usage: scripts/demo.sh [ADDRESS]   (an address of 127.0.0.0/8, default 127.0.0.2)" >&2
    exit 2
fi

scripts/setup.sh
[ -f build/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default --target boxsim boxdeck-cli boxdeck-mkimage

work=$(mktemp -d /tmp/boxdeck-demo-XXXXXX)
boxsim_pid=""
cleanup() {
    if [ -n "$boxsim_pid" ]; then
        kill "$boxsim_pid" 2>/dev/null || true
        wait "$boxsim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "== An emulated receiver (model 3, a PRA410) on $address"
sim/rootfs/make-rootfs.sh "$work/root" --model 3 --password "$password" --hostname receiver >/dev/null
build/sim/boxsim --root "$work/root" --address "$address" --journal "$work/journal" \
    --ready-file "$work/ready" >"$work/boxsim.log" 2>&1 &
boxsim_pid=$!
for _ in $(seq 200); do
    [ -e "$work/ready" ] && break
    kill -0 "$boxsim_pid" 2>/dev/null || { cat "$work/boxsim.log"; exit 1; }
    sleep 0.05
done
[ -e "$work/ready" ] || { echo "boxsim did not start"; cat "$work/boxsim.log"; exit 1; }

echo "== An update image for the PRA410"
build/tools/boxdeck-mkimage --model pra410-flash --name "PRA410 demo 1.0" --size 4194304 "$work/PRA410_update.img"

cd "$work"
cp "$repo/packages/model.ini" .
# the demo's receiver is remembered in the demo's own folder, not in ~/.config/boxdeck
export XDG_CONFIG_HOME="$work/config"
echo "== boxdeck-cli: remember the receiver, then update it (Load Default Settings)"
"$repo/build/desktop/cli/boxdeck-cli" --address "$address" --password "$password" save
"$repo/build/desktop/cli/boxdeck-cli" update --option default-settings PRA410_update.img

echo "== What the receiver did"
for _ in $(seq 300); do
    grep -q '^halt' root/.boxsim/events 2>/dev/null && break
    sleep 0.1
done
sed 's/^/   /' root/.boxsim/events
echo "== The receiver's front display: $(cat root/.boxsim/display)"
grep -q '^done' root/.boxsim/display
