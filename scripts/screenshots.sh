#!/usr/bin/env bash
# Makes the screenshots of README on a virtual display, so that they can be redone after a change
# of the windows:
#   scripts/screenshots.sh [BUILD-FOLDER]      (default: build)
# Needs Xvfb, openbox, xdotool and ImageMagick (scripts/install-deps.sh --screenshots). Writes
# docs/screenshots/main.png (the main window with a stego file open) and wizard.png (the first
# step of the hiding wizard).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$root/docs/screenshots
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
    # Command substitutions may run this too; only the script itself cleans up.
    [ "$BASHPID" = "$$" ] || return 0
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own, a window manager for the frames, and a home where the program has been
# started before: its program folder is the source tree's data folder.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x700x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
export HOME=$work XDG_CONFIG_HOME=$work/config LANG=C.UTF-8
mkdir -p "$XDG_CONFIG_HOME/zef" "$work/Документы"
printf '[program]\nfolder=%s\n' "$root/data" >"$XDG_CONFIG_HOME/zef/zef.conf"

# A stego file to show: a letter hidden in a picture made for the purpose.
convert -size 320x240 gradient:'#2a6f97-#f4d35e' -type TrueColor BMP3:"$work/Документы/фото.bmp"
printf 'Встреча переносится на четверг, в 18:00.\n' >"$work/Документы/письмо.txt"
"$build/src/cli/zef-cli" hide --container "$work/Документы/фото.bmp" \
    --file "$work/Документы/письмо.txt" --output "$work/Документы/стего.bmp" \
    --level m --cipher v --password ключ >/dev/null

window_of() { xdotool search --sync --onlyvisible --name "^$1\$" | head -1; }
shoot() { sleep 1; import -window "$1" -frame "$out/$2"; echo "$out/$2"; }

"$build/src/zef" "$work/Документы/стего.bmp" &
pids+=($!)
main=$(window_of "ЗЭФ")
shoot "$main" main.png

xdotool windowactivate --sync "$main" key ctrl+c
wizard=$(window_of "Выбор файла и контейнера")
shoot "$wizard" wizard.png
