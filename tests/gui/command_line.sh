#!/bin/sh
# The windowed program's command line: --help and --version answer without a display and open no
# window; a wrong word is named, with status 2.
program="$1"
failed=0

# expect WHAT STATUS STREAM TEXT COMMAND...: the command ends with STATUS and STREAM (out or err)
# holds TEXT.
expect() {
    what="$1" status="$2" stream="$3" text="$4"
    shift 4
    out=$("$@" 2>/dev/null)
    got=$?
    err=$("$@" 2>&1 >/dev/null)
    if [ "$got" -ne "$status" ]; then
        echo "$what: exit status $got, expected $status"
        failed=1
    fi
    if [ "$stream" = out ]; then shown="$out"; else shown="$err"; fi
    if ! printf '%s\n' "$shown" | grep -qF -- "$text"; then
        echo "$what: standard $stream lacks «$text»:"
        printf '%s\n' "$shown"
        failed=1
    fi
}

nodisplay="env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u DISPLAY"
expect "--help without a display" 0 out "Использование: zef [ПАРАМЕТРЫ] [ФАЙЛ]" $nodisplay "$program" --help
expect "-h without a display" 0 out "--version" $nodisplay "$program" -h
expect "--version without a display" 0 out "zef " $nodisplay "$program" --version
expect "--help among other words" 0 out "Коды завершения:" $nodisplay "$program" some.bmp --help
expect "an unknown option" 2 err "неизвестный параметр «--levle»" \
    env QT_QPA_PLATFORM=offscreen "$program" --levle
expect "two files" 2 err "лишний аргумент «b.bmp»" \
    env QT_QPA_PLATFORM=offscreen "$program" a.bmp b.bmp
exit $failed
