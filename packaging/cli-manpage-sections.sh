#!/bin/sh
# Writes a help2man include file with one section per boxdeck-cli subcommand, each
# holding that subcommand's own --help (and its subcommands' for nested ones).
#   cli-manpage-sections.sh BOXDECK_CLI OUT
set -eu
cli=$1
out=$2

# CLI11 lists the subcommands under "SUBCOMMANDS:" (or "Subcommands:"), two blanks in.
subcommands() {
    "$@" --help | awk 'tolower($0) ~ /^subcommands:/ {list = 1; next}
                       list && /^  +[a-z]/ {print $1; next}
                       list && /^[^ ]/ {list = 0}'
}

help_block() {
    echo ".nf"
    "$@" --help | sed -e "s|$cli|boxdeck-cli|g" -e 's/\\/\\e/g' -e 's/^\./\\\&./' -e 's/^'"'"'/\\\&'"'"'/'
    echo ".fi"
}

{
    for sub in $(subcommands "$cli"); do
        echo "[COMMAND $sub]"
        help_block "$cli" "$sub"
        for nested in $(subcommands "$cli" "$sub"); do
            echo ".SS \"$sub $nested\""
            help_block "$cli" "$sub" "$nested"
        done
    done
    # the sections written by hand: receiver, network, files, environment, examples
    cat "$(dirname "$0")/boxdeck-cli.h2m"
} > "$out"
