# Shared by the multiboot tools (sourced, never run). Every tool speaks the same way:
# progress and reasons on lines that begin with "#", then one marker line: "### DON ###"
# when it did its work, "### ERR ###" when it refused or failed and left things as they
# were. Plain busybox ash: no arrays, no [[ ]], no local -a, no $'...'.

say() { echo "# $*"; }

finish() {
    echo "### DON ###"
    exit 0
}

# The reason on a "#" line, then the failure marker.
fail() {
    echo "# $*"
    echo "### ERR ###"
    exit 1
}

# Image names: letters, digits and underscore, never "FLASH" (the flash image has no
# directory). Anything else never reaches a path.
valid_name() {
    case $1 in
        '' | FLASH | *[!A-Za-z0-9_]*) return 1 ;;
    esac
    return 0
}

# The longest name a new image may get: the boot menu shows 20 of the widest letters
# whole, and every file name made from it ("mBoot_NAME.backup", ".unpack.NAME") stays
# far below the file system's 255. Images made by hand with longer names are still
# listed, started and removed.
MAX_NAME=20
new_name_fits() { [ ${#1} -le $MAX_NAME ]; }

# A number of at most 9 decimal digits (so the shell's arithmetic never overflows).
valid_number() {
    case $1 in
        '' | *[!0-9]*) return 1 ;;
    esac
    [ ${#1} -le 9 ]
}

# Leading zeros would make the shell read the number as octal.
decimal() {
    set -- "${1#"${1%%[!0]*}"}"
    echo "${1:-0}"
}

# A mount point the swap tools accept: absolute, no "..", nothing a shell would expand.
valid_mount_point() {
    case $1 in
        /*) ;;
        *) return 1 ;;
    esac
    case $1 in
        *..* | *[!A-Za-z0-9/_.-]*) return 1 ;;
    esac
    return 0
}

# ROOT: the multiboot root, the parent of the directory this tool lies in.
find_root() {
    ROOT=$(cd "$(dirname "$0")/.." 2>/dev/null && pwd) || return 1
    [ -d "$ROOT/images" ] && [ -d "$ROOT/bin" ]
}

# The boot hook: the receiver's start-up runs it when it exists. It starts the boot menu
# of one multiboot root, named on its "root=" line; the script the menu leaves in
# /tmp/ib.sh starts the chosen image. Only that root's choice is what the next boot does.
HOOK=/var/bin/extra_run

# The root the boot hook starts the menu of; nothing when there is no hook.
hooked_root() {
    sed -n 's/^root=//p' "$HOOK" 2>/dev/null | head -n 1
}

# Points the boot hook at ROOT (written aside and renamed, so it is never half there).
write_hook() {
    mkdir -p "${HOOK%/*}" 2>/dev/null
    {
        echo "#!/bin/sh"
        echo "# multiboot boot hook, written by the multiboot tools: the boot menu on"
        echo "# $ROOT lets the user pick an image, the script it leaves starts it."
        echo "root=$ROOT"
        if [ "$ROOT" = /mmc/mboot ]; then
            echo "mount | grep -q ' on /mmc ' || mount -t ext3 /dev/scsi/host0/bus0/target0/lun0/disc /mmc"
        fi
        echo 'cd "$root/bin" 2>/dev/null || exit 0'
        echo '[ -x ./bootmenu ] || exit 0'
        echo 'rm -f /tmp/ib.sh'
        echo './bootmenu "$root"'
        echo '[ $? -eq 1 ] && [ -f /tmp/ib.sh ] && exec /bin/sh /tmp/ib.sh'
        echo 'exit 0'
    } > "$HOOK.new" && chmod 755 "$HOOK.new" && mv -f "$HOOK.new" "$HOOK" || {
        rm -f "$HOOK.new"
        return 1
    }
}

# The image the next boot starts from this root: the last "simages=" line of the boot
# menu's configuration, or FLASH when there is none or its image is gone (the boot menu
# puts its cursor on FLASH then too). When the boot hook starts another root's menu, or
# none, nothing here starts at boot: FLASH, unless that other root's menu says otherwise.
active_image() {
    if [ "$(hooked_root)" != "$ROOT" ]; then
        echo FLASH
        return
    fi
    active=FLASH
    if [ -f "$ROOT/.mboot.cfg" ]; then
        while IFS= read -r line || [ -n "$line" ]; do
            case $line in
                simages=*) active=${line#simages=} ;;
            esac
        done < "$ROOT/.mboot.cfg"
    fi
    if [ "$active" != FLASH ] && { ! valid_name "$active" || [ ! -d "$ROOT/images/$active" ]; }; then
        active=FLASH
    fi
    echo "$active"
}

# Writes the boot menu's configuration: "simages=" first, then "timeout=", each ended
# by a newline, exactly as the boot menu writes it itself. Written aside and renamed, so
# a full disk never leaves a cut file.
write_cfg() {
    printf 'simages=%s\ntimeout=%s\n' "$1" "$2" > "$ROOT/.mboot.cfg.new" 2>/dev/null &&
        mv -f "$ROOT/.mboot.cfg.new" "$ROOT/.mboot.cfg" || {
        rm -f "$ROOT/.mboot.cfg.new"
        return 1
    }
}

# Big-endian 32-bit word of file $2 at byte $1; empty when the file is too short.
be32() {
    set -- $(od -A n -t u1 -j "$1" -N 4 "$2" 2>/dev/null)
    [ $# -eq 4 ] && echo $((($1 << 24) | ($2 << 16) | ($3 << 8) | $4))
}

file_size() {
    set -- $(wc -c < "$1" 2>/dev/null)
    echo "${1:-0}"
}

# CRC-32 (zlib's) of standard input as 8 hex digits, or "--------" when this busybox has
# no crc32 applet (the gzip stream's own check still guards the data then).
have_crc32() { command -v crc32 >/dev/null 2>&1; }
stdin_crc32() {
    if have_crc32; then
        set -- $(crc32)
        printf '%08x\n' $((0x$1))
    else
        cat > /dev/null
        echo --------
    fi
}

# Kilobytes free on the file system of directory $1 (busybox df -k: the fourth column);
# nothing when df cannot tell.
free_kb() {
    df -k "$1" 2>/dev/null | awk 'NR > 1 && NF >= 4 { free = $(NF - 2) } END { if (free != "") print free + 0 }'
}

# True when a write failed for want of space: the error text in file $1 says so, or the
# file system of directory $2 has next to nothing left (a shell's own redirection or
# printf may fail without a word). Asked before the failed run's leftovers are removed.
out_of_space() {
    grep -q -i 'no space' "$1" 2>/dev/null && return 0
    set -- "$(free_kb "$2")"
    [ -n "$1" ] && [ "$1" -lt 8 ]
}
