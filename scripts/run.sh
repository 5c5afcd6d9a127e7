#!/usr/bin/env bash
# Starts the installed program from its program folder, so that the folder picker offers that
# folder at once. Until the windowed program exists, shows the command-line tool at work instead.
set -euo pipefail
prefix=$1
program_folder=$prefix/share/zef

if [ -x "$prefix/bin/zef" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "ЗЭФ: нет графического дисплея (переменные DISPLAY и WAYLAND_DISPLAY пусты)." >&2
    echo "Запустите «make run» в графическом сеансе; программа установлена в $prefix/bin/zef." >&2
    exit 1
  fi
  cd "$program_folder"
  exec "$prefix/bin/zef"
fi

demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
cd "$demo"
"$prefix/bin/zef-bench-makebmp" picture.bmp 640 480 >/dev/null 2>&1 || {
  echo "ЗЭФ: нет ни программы с окнами, ни генератора картинок для показа." >&2; exit 1; }
printf 'Привет! Этот текст спрятан в картинке.\n' > письмо.txt
set -x
"$prefix/bin/zef-cli" hide --container picture.bmp --file письмо.txt --output stego.bmp --level m --cipher c --password секрет
"$prefix/bin/zef-cli" info stego.bmp
"$prefix/bin/zef-cli" extract --stego stego.bmp --output извлечено.txt --level m --cipher c --password секрет
cat извлечено.txt
