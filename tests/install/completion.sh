#!/bin/bash
# The bash completion of zef-cli: the words typed so far in, the proposals out.
#   completion.sh COMPLETION-FILE ZEF-CLI
set -u
export LC_ALL=C.UTF-8
source "$1"
tool=$2
failures=0

# complete "words typed" "the proposals expected, sorted"
complete_line()
{
    local line=$1 want=$2
    read -r -a COMP_WORDS <<<"$line"
    COMP_WORDS[0]=$tool
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _zef_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | xargs)
    if [[ $got != "$want" ]]; then
        echo "«$line»: expected «$want», got «$got»"
        failures=$((failures + 1))
    fi
}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch photo.bmp photo.png letter.txt

complete_line "zef-cli " "--help --version decode encode extract hide info"
complete_line "zef-cli ex" "extract"
complete_line "zef-cli hide --level " "e h m"
complete_line "zef-cli extract --cipher " "c n v w x"
complete_line "zef-cli hide --pass" "--password --password-file"
complete_line "zef-cli encode --in" "--input"
complete_line "zef-cli hide --container ph" "photo.bmp photo.png"
complete_line "zef-cli hide --file l" "letter.txt"
complete_line "zef-cli info ph" "photo.bmp photo.png"
complete_line "zef-cli info --" "--help --json --password --password-file"
complete_line "zef-cli extract --password " ""
complete_line "zef-cli hide --na" "--name"
complete_line "zef-cli hide --name " ""
complete_line "zef-cli decode --q" "--quiet"

exit $((failures > 0))
