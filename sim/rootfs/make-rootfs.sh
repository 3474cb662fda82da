#!/bin/bash
# Makes a fresh root file system for one emulated receiver:
#   make-rootfs.sh DIR [--model N] [--password PW] [--hostname NAME]
# DIR is replaced only when it is empty or was made by this script before.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
stubs=$here/stubs
marker=.boxsim/made-by-make-rootfs
busybox_source=${BUSYBOX:-/bin/busybox}

# busybox runs its own applets ahead of anything on PATH, so a stub cannot shadow an
# applet by name. These applets are renamed inside the receiver's copy of busybox (last
# letter "_", which keeps the name table sorted): the stubs are then the only commands of
# these names, and the receiver's shell can never reach the host's halt, reboot or power-off.
# init and linuxrc go as well: as init, busybox answers signals with a real reboot.
# swapon and swapoff would only be refused (no capability for them): stubs keep a swap
# table of their own, which the receiver sees as /proc/swaps.
hidden_applets=(halt reboot poweroff passwd mount umount init linuxrc swapon swapoff)

die() { echo "make-rootfs: $*" >&2; exit 1; }

usage() {
    echo "usage: make-rootfs.sh DIR [--model N] [--password PW] [--hostname NAME]" >&2
    exit 2
}

dir= model=1 password= hostname=receiver
while [ $# -gt 0 ]; do
    case $1 in
        --model)    [ $# -ge 2 ] || usage; model=$2; shift ;;
        --password) [ $# -ge 2 ] || usage; password=$2; shift ;;
        --hostname) [ $# -ge 2 ] || usage; hostname=$2; shift ;;
        -*)         usage ;;
        *)          [ -z "$dir" ] || usage; dir=$1 ;;
    esac
    shift
done
[ -n "$dir" ] || usage
[[ $model =~ ^[0-9]+$ ]] || die "the model number must be decimal digits: $model"
[[ $hostname =~ ^[A-Za-z0-9._-]+$ ]] || die "bad host name: $hostname"
[ -x "$busybox_source" ] || die "no busybox at $busybox_source (Debian package busybox-static)"

# Only an empty directory or one of ours is ever removed.
clear_target() {
    if [ -e "$dir" ] || [ -L "$dir" ]; then
        [ -d "$dir" ] && [ ! -L "$dir" ] || die "$dir exists and is not a directory"
        local real
        real=$(realpath "$dir")
        [ "$real" != / ] || die "refusing to use /"
        if [ -e "$dir/$marker" ]; then
            rm -rf --one-file-system "$dir"
        elif [ -n "$(ls -A "$dir")" ]; then
            die "$dir is not empty and was not made by make-rootfs.sh; remove it yourself"
        fi
    fi
    mkdir -p "$dir"
}

hide_applets() {
    perl -e '
        my ($file, @names) = @ARGV;
        open(my $fh, "+<:raw", $file) or die "cannot open $file\n";
        my $data = do { local $/; <$fh> };
        my $start = index($data, "[\0[[\0");
        die "no applet name table\n" if $start < 0;
        my $end = index($data, "\0\0", $start);
        my @table = split(/\0/, substr($data, $start, $end - $start));
        die "applet name table too small\n" if @table < 50;
        for my $name (@names) {
            my @at = grep { $table[$_] eq $name } 0 .. $#table;
            die "applet $name not found exactly once\n" unless @at == 1;
            my $i = $at[0];
            # "_" unless that puts the name before its neighbour (swapon after swapof_)
            substr($table[$i], -1) = "_";
            substr($table[$i], -1) = "~" if $i > 0 && $table[$i - 1] ge $table[$i];
        }
        my %seen;
        die "renamed applets would collide\n" if grep { $seen{$_}++ } @table;
        die "renamed applets would unsort the table\n"
            unless join("\0", sort @table) eq join("\0", @table);
        substr($data, $start, $end - $start) = join("\0", @table);
        seek($fh, 0, 0) or die; print $fh $data or die; close($fh) or die;
    ' "$1" "${hidden_applets[@]}"
}

install_busybox() {
    mkdir -p bin sbin usr/bin usr/sbin lib/boxsim
    cp "$busybox_source" bin/busybox
    hide_applets bin/busybox
    # relative links, so they work both inside the chroot and from the host
    "$busybox_source" --list-full | perl -ne '
        BEGIN { %hidden = map { $_ => 1 } split / /, shift }
        chomp; my $link = $_; my ($name) = $link =~ m{([^/]+)$};
        next if $hidden{$name} || $link eq "bin/busybox";
        my $up = "../" x ($link =~ tr{/}{});
        unlink $link; symlink("${up}bin/busybox", $link) or die "cannot link $link: $!\n";
    ' "${hidden_applets[*]}"
}

install_stubs() {
    install -m 644 "$stubs/stub.sh" lib/boxsim/stub.sh
    local stub
    for stub in flashtools.bin factoryreset enigma detectmmc passwd mount umount; do
        install -m 755 "$stubs/$stub" "bin/$stub"
    done
    for stub in halt reboot poweroff mkfs.ext3 swapon swapoff; do
        install -m 755 "$stubs/$stub" "sbin/$stub"
    done
    ln -s ../sbin/reboot bin/reboot
    mkdir -p etc/init.d
    install -m 755 "$stubs/rcS" etc/init.d/rcS
}

make_etc() {
    echo "root:x:0:0:root:/:/bin/sh" > etc/passwd
    echo "root:x:0:" > etc/group
    local hash=
    [ -n "$password" ] && hash=$(printf '%s\n' "$password" | "$busybox_source" mkpasswd -m sha512 -P 0)
    echo "root:$hash:19000:0:99999:7:::" > etc/shadow
    chmod 600 etc/shadow
    echo "$hostname" > etc/hostname
    printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n' "$hostname" > etc/hosts
    cat > etc/profile <<'PROFILE'
export PATH=/sbin:/bin:/usr/sbin:/usr/bin
export HOME=/
PROFILE
    # the front-display font the flash command copies next to the image
    printf 'boxsim front display font (placeholder)\n' > etc/vorn_arial.fnt
}

make_devices() {
    mkdir -p dev/mtdblock dev/scsi/host0/bus0/target0/lun0
    mknod -m 666 dev/null c 1 3
    mknod -m 666 dev/zero c 1 5
    mknod -m 666 dev/random c 1 8
    mknod -m 666 dev/urandom c 1 9
    mknod -m 666 dev/tty c 5 0
    # the MMC card device: its presence means a card is inserted
    : > dev/scsi/host0/bus0/target0/lun0/disc
    # flash partitions, 8 MiB in all, each filled with a line that names it
    local entry index label kib
    printf 'dev:    size   erasesize  name\n' > .boxsim/mtd
    for entry in 0:BOOT:128 1:ROOT:6656 2:VAR:1280 3:FLFS:128; do
        IFS=: read -r index label kib <<< "$entry"
        yes "boxsim flash partition $index ($label)" | head -c $((kib * 1024)) > "dev/mtdblock/$index" || true
        printf 'mtd%d: %08x 00020000 "%s"\n' "$index" $((kib * 1024)) "$label" >> .boxsim/mtd
    done
}

make_var() {
    mkdir -p var/etc var/bin var/tmp var/tuxbox/config/enigma
    local enigma=var/tuxbox/config/enigma
    cat > $enigma/services <<'SERVICES'
# services: number, kind, transponder (MHz, polarisation, symbol rate), name
service 0001 tv    11720:H:27500 "Boxdeck News"
service 0002 tv    11720:H:27500 "Boxdeck Movies"
service 0003 tv    12188:V:27500 "Test Pattern"
service 0004 radio 12188:V:27500 "Boxdeck Radio"
SERVICES
    cat > $enigma/userbouquet.favourites.tv <<'BOUQUET'
#NAME Favourites
service 0001
service 0003
BOUQUET
    cat > $enigma/userbouquet.all.tv <<'BOUQUET'
#NAME All channels
service 0001
service 0002
service 0003
BOUQUET
    cat > $enigma/userbouquet.radio.radio <<'BOUQUET'
#NAME Radio
service 0004
BOUQUET
    cat > $enigma/bouquets.tv <<'BOUQUETS'
#NAME Bouquets (TV)
bouquet userbouquet.favourites.tv
bouquet userbouquet.all.tv
BOUQUETS
    cat > $enigma/bouquets.radio <<'BOUQUETS'
#NAME Bouquets (Radio)
bouquet userbouquet.radio.radio
BOUQUETS
    # the GUI's own settings beside the channel lists
    cat > $enigma/config <<'CONFIG'
# settings: key=value
language=en
video.aspect=4:3
audio.volume=42
network.dhcp=1
lastservice=0001
CONFIG
}

make_bookkeeping() {
    # what the emulator reads and shows: the model file behind /proc/bus/dbox (model
    # number on line 2 from the 8th character), the tools' events and the front display
    printf 'Vendor: boxsim\nModel: %s\n' "$model" > .boxsim/dbox
    : > .boxsim/events
    : > .boxsim/display
    # the swap table the receiver sees as /proc/swaps, kept by the swapon/swapoff stubs
    printf 'Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n' > .boxsim/swaps
    # the MMC card, formatted and mounted at /mmc
    mkdir -p .boxsim/mmccard/lost+found
    ln -s .boxsim/mmccard mmc
}

clear_target
cd "$dir"
mkdir -p .boxsim
echo "boxsim receiver root, made by make-rootfs.sh" > "$marker"
mkdir -p proc sys hdd mnt/usb root
mkdir -p -m 1777 tmp
install_busybox
install_stubs
make_etc
make_devices
make_var
make_bookkeeping
