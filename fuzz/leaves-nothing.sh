#!/bin/sh
# Replays a corpus (replay HARNESS CORPUS) with a temporary folder of its own, which the harness
# must leave as empty as it found it.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
TMPDIR=$tmp "$1" "$2" 2>/dev/null
left=$(ls -A "$tmp")
if [ -n "$left" ]; then
  echo "$1 left in the temporary folder: $left" >&2
  exit 1
fi
