#!/usr/bin/env bash
# Runs the README's `make test` and `make package` as a new user would: on a minimal Debian 12
# (debootstrap --variant=minbase bookworm, then only git, make and sudo), as an ordinary user
# with sudo and no LANG, in a clone of the current commit. Then lintian looks at the package.
# Prints what failed; exits 0 only when everything passed.
#
#   scripts/fresh-check.sh [COMMIT]   (or: make fresh-check; needs root or sudo, takes minutes)
#
# COMMIT is the current one unless another is named; uncommitted changes are not part of the
# check: commit first.
#
# The minimal root is made once and kept in $ZEF_FRESH_CACHE (default ~/.cache/zef-fresh-check,
# of the user running the check as root), together with the logs of the last run; each run
# works on a new copy of it, so a run never sees what an earlier one installed. Remove the
# folder to make the root again. Packages come from the mirror this machine's apt uses (or
# $ZEF_MIRROR). JOBS, when set, is passed to make.
#
# Everything runs in a mount and process namespace of its own: the file systems mounted into the
# root and every process started there go with it, whatever ends the check.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=JOBS,ZEF_FRESH_CACHE,ZEF_MIRROR,XDG_CACHE_HOME "$0" "$@"
fi

self=$(readlink -f "$0")
source_dir=$(cd "$(dirname "$self")/.." && pwd)
cache=${ZEF_FRESH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zef-fresh-check}
base=$cache/bookworm-minbase
root=$cache/root
logs=$cache/logs
user=zef
# Change it when the making of the base changes, so that an old cache is made again.
recipe="debootstrap --variant=minbase bookworm; git make sudo; 1"

say() { printf 'fresh-check: %s\n' "$*"; }

# The first URI of this machine's Debian sources that serve bookworm, in either format.
host_mirror()
{
    local files=(/etc/apt/sources.list.d/*.sources)
    [ -e "${files[0]}" ] && awk -v RS= '
        /(^|\n)Suites:[^\n]*(^|[ \t])bookworm([ \t\n]|$)/ && !/(^|\n)Enabled: *no/ {
            if (match($0, /(^|\n)URIs:[ \t]*[^ \t\n]+/)) {
                uri = substr($0, RSTART, RLENGTH); sub(/.*URIs:[ \t]*/, "", uri); print uri; exit
            }
        }' "${files[@]}"
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                           if ($(i + 1) == "bookworm") { print $i; exit } }'
}

# The settings of this machine's apt that decide whether a mirror can be reached and trusted as
# it is here (a proxy; a snapshot mirror whose Release files are past their date).
host_apt_settings()
{
    apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|(https?|ftp)::Proxy) ' || true
}

in_root() { chroot "$root" "$@"; }

# The user's own environment: a login's few variables and no locale at all.
as_user()
{
    chroot --userspec="$user:$user" "$root" env -i HOME="/home/$user" USER="$user" \
        LOGNAME="$user" SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin ${JOBS:+JOBS=$JOBS} \
        bash -c "$1"
}

mount_root()
{
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    host_apt_settings >"$root/etc/apt/apt.conf.d/99host"
}

unmount_root()
{
    for point in dev sys proc; do
        mountpoint -q "$root/$point" && umount -R -l "$root/$point"
    done
    return 0
}

make_base()
{
    [ "$(cat "$base/.zef-recipe" 2>/dev/null)" = "$recipe" ] && return
    local mirror=${ZEF_MIRROR:-$(host_mirror | head -n 1)}
    if [ -z "$mirror" ]; then
        say "no Debian 12 mirror in this machine's apt sources; set ZEF_MIRROR" >&2
        exit 1
    fi
    command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null
    say "making a minimal Debian 12 from $mirror (once; kept in $base)"
    rm -rf "$base" "$root"
    debootstrap --variant=minbase bookworm "$base" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
        { say "debootstrap failed; see $logs/debootstrap.log" >&2; exit 1; }
    root=$base mount_root
    # Services that packages would start belong to this machine, not to the root being made.
    printf '#!/bin/sh\nexit 101\n' >"$base/usr/sbin/policy-rc.d"
    chmod 0755 "$base/usr/sbin/policy-rc.d"
    root=$base in_root sh -c 'apt-get update -qq && apt-get install -y -qq git make sudo &&
                              apt-get clean' \
        >"$logs/base.log" 2>&1 || { root=$base unmount_root; say "see $logs/base.log" >&2; exit 1; }
    root=$base unmount_root
    rm -f "$base/etc/apt/apt.conf.d/99host"
    echo "$recipe" >"$base/.zef-recipe"
}

# A new copy of the base with the user and the clone of the commit under test.
make_root()
{
    rm -rf "$root"
    cp -a "$base" "$root"
    # The installer names the machine in /etc/hosts; sudo looks for it there.
    printf '127.0.1.1\t%s\n' "$(hostname)" >>"$root/etc/hosts"
    in_root useradd --create-home --shell /bin/bash "$user"
    echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
    chmod 0440 "$root/etc/sudoers.d/$user"
    git clone -q --no-hardlinks "$source_dir" "$root/home/$user/zef"
    git -C "$root/home/$user/zef" checkout -q --detach "$commit"
    in_root chown -R "$user:$user" "/home/$user/zef"
}

# step NAME COMMAND: runs COMMAND as the user in the clone, its output in the log NAME.log.
failed=()
step()
{
    local name=$1 log=$logs/$1.log started=$SECONDS
    say "$name (log: $log)"
    if as_user "cd ~/zef && $2" >"$log" 2>&1; then
        say "$name: passed in $((SECONDS - started)) s"
        return 0
    fi
    failed+=("$name")
    say "$name: FAILED after $((SECONDS - started)) s; what failed:"
    # ctest's list of failed tests, the compiler's errors, or else the end of the log.
    if grep -q 'The following tests FAILED' "$log"; then
        sed -n '/The following tests FAILED/,$p' "$log"
    elif grep -qE 'error:|Error [0-9]+' "$log"; then
        grep -E 'error:|Error [0-9]+' "$log" | head -n 20
    else
        tail -n 20 "$log"
    fi
    return 1
}

check()
{
    local started=$SECONDS
    mount_root
    step make-test "make test" || true
    if step make-package "make package"; then
        in_root sh -c 'apt-get install -y -qq lintian' >"$logs/lintian-install.log" 2>&1 || true
        if step lintian "lintian --fail-on error,warning build/zef_*_amd64.deb"; then
            sed 's/^/    /' "$logs/lintian.log" | grep -v 'running with root' || true
        fi
    fi
    if [ ${#failed[@]} -eq 0 ]; then
        say "passed in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
        return 0
    fi
    say "FAILED: ${failed[*]} (commit $commit, logs in $logs)"
    return 1
}

if [ "${1:-}" != --inside ]; then
    commit=$(git -C "$source_dir" rev-parse --verify "${1:-HEAD}^{commit}")
    if [ $# -eq 0 ] && [ -n "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ]; then
        say "the work tree has uncommitted changes; checking the commit $commit without them"
    fi
    mkdir -p "$cache"
    exec unshare --mount --pid --fork --kill-child -- "$self" --inside "$commit"
fi

# In the namespace, as its first process: a signal ends the check only through these traps.
commit=$2
trap unmount_root EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$logs"
rm -f "$logs"/*.log
make_base
make_root
check
