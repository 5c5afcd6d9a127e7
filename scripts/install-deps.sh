#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests, packages and benchmarks with, when they
# are missing. Safe to run again: it does nothing once everything is there. A minimal Debian 12
# (debootstrap --variant=minbase) with git, make and sudo needs nothing else for `make test` and
# `make package`; scripts/fresh-check.sh proves it.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libqt6svg6 libgl-dev
  libgtest-dev libgmock-dev libcli11-dev
  libsodium-dev libunistring-dev
  libpng-dev zlib1g-dev libjpeg62-turbo-dev
  help2man desktop-file-utils appstream dpkg-dev file
  # Commands the tests run: setfacl gives a file an access list, pdftotext reads a printed page.
  acl poppler-utils
  # the tests of outputs on USB sticks: exFAT and FAT images mounted through FUSE
  exfatprogs exfat-fuse dosfstools fusefat fuse3
)
# Only the benchmark needs these.
if [ "${1:-}" = "--bench" ]; then
  packages+=(steghide time libjpeg-turbo-progs stegosuite)
fi
# Only the steganalysis bench (make stegana) needs these: the photographs its corpus is cut from,
# numpy and Pillow for the corpus, the simulators and the classifier, libjpeg for the JPEG tiles.
if [ "${1:-}" = "--stegana" ]; then
  packages+=(python3 python3-numpy python3-pil libjpeg62-turbo-dev
             plasma-workspace-wallpapers mate-backgrounds lomiri-wallpapers-16.04
             lomiri-wallpapers-20.04 lxqt-themes)
fi
# Only the fuzzing harnesses need these: clang and its libFuzzer and sanitizer runtimes.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi

# Only scripts/screenshots.sh needs these: a virtual display, a window manager, and the tools that
# press keys and take the pictures.
if [ "${1:-}" = "--screenshots" ]; then
  packages+=(xvfb openbox xdotool imagemagick x11-utils)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
