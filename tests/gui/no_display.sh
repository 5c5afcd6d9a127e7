#!/bin/sh
# The program started without a display it can reach says so in Russian and ends with status 1,
# instead of aborting with the toolkit's message.
program="$1"
failed=0

check() {
    what="$1" expected="$2"
    shift 2
    output=$(env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u DISPLAY "$@" "$program" 2>&1)
    status=$?
    if [ "$status" -ne 1 ]; then
        echo "$what: exit status $status, expected 1"
        failed=1
    fi
    if ! printf '%s\n' "$output" | grep -qF "$expected"; then
        echo "$what: the message lacks «$expected»:"
        printf '%s\n' "$output"
        failed=1
    fi
}

check "no display set" "не найден графический дисплей"
check "an unreachable display" "не удаётся подключиться к графическому дисплею «:55»" DISPLAY=:55
exit $failed
