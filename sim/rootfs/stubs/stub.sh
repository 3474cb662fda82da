# Shared by the receiver's tool stubs (sourced, not run). The emulator reads what the
# tools did from /.boxsim: one line per action in "events", the front display in "display".
BOXSIM_EVENTS=/.boxsim/events
BOXSIM_DISPLAY=/.boxsim/display
# the swap table of the swapon/swapoff stubs, shown to the receiver as /proc/swaps
SWAP_TABLE=/.boxsim/swaps

# The MMC card is a directory; mounting it turns /mmc into a relative link to that
# directory, so the FTP server, which sees the same tree from outside, finds the same files.
CARD_DEVICE=/dev/scsi/host0/bus0/target0/lun0/disc
CARD_DIR=/.boxsim/mmccard
CARD_MOUNT=/mmc
CARD_HIDDEN=/.boxsim/mmc-hidden

record() { echo "$*" >> "$BOXSIM_EVENTS"; }
show() { echo "$*" > "$BOXSIM_DISPLAY"; }

card_mounted() { [ -L "$CARD_MOUNT" ]; }

card_mount() {
    if [ -d "$CARD_MOUNT" ]; then
        # a mount hides what lies in the mount point; keep it aside until the unmount
        rm -rf "$CARD_HIDDEN"
        mv "$CARD_MOUNT" "$CARD_HIDDEN" || return 1
    fi
    ln -s "${CARD_DIR#/}" "$CARD_MOUNT"
}

card_unmount() {
    rm -f "$CARD_MOUNT" || return 1
    if [ -d "$CARD_HIDDEN" ]; then
        mv "$CARD_HIDDEN" "$CARD_MOUNT"
    else
        mkdir "$CARD_MOUNT"
    fi
}

# True when the text names the card: its device or its mount point.
is_card() { [ "$1" = "$CARD_DEVICE" ] || [ "${1%/}" = "$CARD_MOUNT" ]; }
