#!/usr/bin/env bash
# Starts the installed program from its program folder, so that the folder window's "/" button
# offers that folder at once.
set -euo pipefail
prefix=$1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "ЗЭФ: нет графического дисплея (переменные DISPLAY и WAYLAND_DISPLAY пусты)." >&2
  echo "Запустите «make run» в графическом сеансе; программа установлена в $prefix/bin/zef," >&2
  echo "а команды без окон доступны через $prefix/bin/zef-cli." >&2
  exit 1
fi
cd "$prefix/share/zef"
exec "$prefix/bin/zef"
