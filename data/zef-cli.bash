# Completion of zef-cli for bash: commands, options, level and cipher codes, file names.
# The commands and each command's options are read from zef-cli's own help, so that they stay
# those of the installed tool.

_zef_cli_files()
{
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
}

# The names in the first column of the help's option and command lists; an option with a short
# form ("-q,--quiet") is offered by its long name.
_zef_cli_listed()
{
    "${COMP_WORDS[0]}" "$@" --help 2>/dev/null |
        sed -n 's/^  \(-[a-z],\)\{0,1\}\([a-z-][a-z-]*\) .*/\2/p'
}

_zef_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--level=e": bash splits at "=", so the option stands two words back.
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local commands command="" i
    commands=$(_zef_cli_listed | grep -v '^-' | tr '\n' ' ')
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ " "$commands" " == *" ${COMP_WORDS[i]} "* ]]; then
            command=${COMP_WORDS[i]}
            break
        fi
    done

    case $prev in
    --level)
        COMPREPLY=($(compgen -W "e m h" -- "$cur"))
        return
        ;;
    --cipher)
        COMPREPLY=($(compgen -W "w c v n x" -- "$cur"))
        return
        ;;
    --password | --name)
        return
        ;;
    --container | --file | --output | --stego | --input | --password-file)
        _zef_cli_files
        return
        ;;
    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    elif [[ $cur == -* || $command != info ]]; then
        COMPREPLY=($(compgen -W "$(_zef_cli_listed "$command")" -- "$cur"))
    else
        _zef_cli_files
    fi
}

complete -F _zef_cli zef-cli
