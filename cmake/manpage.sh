#!/bin/sh
# Writes the manual page of a program from its --help and --version:
#   manpage.sh PROGRAM OUTPUT NAME-LINE [COMMAND...]
# Each COMMAND's own help (PROGRAM COMMAND --help) follows in a section of its own, so that the
# page holds every option of every command.
set -eu
# help2man writes the page in the characters of its locale; the help is UTF-8.
export LC_ALL=C.UTF-8
program=$1
output=$2
name=$3
shift 3

include=$(mktemp)
trap 'rm -f "$include"' EXIT
# The name line goes in through the include file: help2man reads its arguments as Latin-1.
printf '[NAME]\n%s \\- %s\n' "$(basename "$program")" "$name" >"$include"
if [ $# -gt 0 ]; then
    echo "[КОМАНДЫ]" >>"$include"
    for command in "$@"; do
        printf '.SS %s\n.nf\n' "$command" >>"$include"
        # Roff reads a backslash as an escape and a leading dot or quote as a request.
        "$program" "$command" --help | sed -e 's/\\/\\e/g' -e "s/^[.']/\\\\\\&&/" >>"$include"
        printf '.fi\n' >>"$include"
    done
fi
echo "[СМ. ТАКЖЕ]" >>"$include"
case $(basename "$program") in
zef) echo "zef-cli(1)" >>"$include" ;;
*) echo "zef(1)" >>"$include" ;;
esac

help2man --locale=C.UTF-8 --no-info --no-discard-stderr --section=1 --include="$include" \
    --output="$output" "$program"
