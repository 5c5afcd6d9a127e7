#!/bin/sh
# A build folder whose CMake cache was made for another source folder (a copied or moved
# checkout) makes every CMake run fail. Such a cache is set aside, so the build starts afresh.
build="$1"
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || exit 0

source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
cache_dir=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
here=$(pwd -P)
build_here=$(cd "$build" && pwd -P)
same() { [ -n "$1" ] && [ -d "$1" ] && [ "$(cd "$1" && pwd -P)" = "$2" ]; }
if same "$source_dir" "$here" && same "$cache_dir" "$build_here"; then
    exit 0
fi

echo "The build folder $build was made for the sources in ${source_dir:-another folder};" \
     "its CMake cache is removed and the build starts afresh here." >&2
rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
