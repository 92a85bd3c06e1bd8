#!/bin/sh
# Puts the untouched C sources of libusbredirparser (QEMU's USB redirection protocol) into DEST
# for the host build: the parser and the filter it calls, with an empty config.h.
#
#   tools/usbredir-sources.sh DEST
#
# Debian ships the library only as a shared object, and zarnic is linked statically, so the
# build compiles the library itself from the original tarball of Debian's usbredir source
# package, fetched with apt-get and checked against the SHA-256 recorded below (apt also checks
# the package's own signed checksums). apt-get runs with a private configuration, as in
# tools/zlib-sources.sh. DEST keeps a stamp of the checksum, so a second run does nothing.
set -e

UR_TARBALL=usbredir_0.13.0.orig.tar.xz
UR_SHA256=844de39f4ebcfd639f0f9349bd9258ad34f361c0d11461d44f77ed0ab5f64cbe
UR_TOP=usbredir-0.13.0/usbredirparser
UR_FILES="usbredirparser.c usbredirfilter.c usbredirparser.h usbredirfilter.h usbredirproto.h
usbredirproto-compat.h"

dest="$1"
if [ -z "$dest" ]; then
    echo "usage: $0 DEST" >&2
    exit 2
fi
stamp="$dest/.sha256"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$UR_SHA256" ]; then
    exit 0
fi

fail() {
    echo "zarnic: usbredir sources: $*" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/dl"

# Source entries beside each binary entry of the machine's apt sources.
: >"$work/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$work/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$work/sources.list.d/$(basename "$f")"
done

set -- -q -o "Dir::Etc::SourceList=$work/sources.list" \
    -o "Dir::Etc::SourceParts=$work/sources.list.d" -o "Dir::State::Lists=$work/lists" \
    -o "Dir::Cache=$work/cache" -o "Debug::NoLocking=1"
if [ "$(id -u)" -eq 0 ]; then
    # The scratch folder is root's; apt's unprivileged download user could not write to it.
    set -- "$@" -o "APT::Sandbox::User=root"
fi

echo "zarnic: fetching libusbredirparser's sources (Debian source package usbredir)"
apt-get "$@" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update failed"; }
(cd "$work/dl" && apt-get "$@" source --download-only --tar-only usbredir) >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get source usbredir failed"; }

tarball="$work/dl/$UR_TARBALL"
[ -f "$tarball" ] || fail "the source package no longer ships $UR_TARBALL (found: $(ls "$work/dl"))"
got=$(sha256sum "$tarball" | cut -d' ' -f1)
[ "$got" = "$UR_SHA256" ] || fail "$UR_TARBALL has SHA-256 $got, expected $UR_SHA256"

members="usbredir-0.13.0/COPYING.LIB"
for f in $UR_FILES; do
    members="$members $UR_TOP/$f"
done
# shellcheck disable=SC2086
tar -xJf "$tarball" -C "$work" $members || fail "unpacking $UR_TARBALL failed"
mkdir -p "$dest"
for f in $UR_FILES; do
    cp "$work/$UR_TOP/$f" "$dest/$f"
done
cp "$work/usbredir-0.13.0/COPYING.LIB" "$dest/COPYING.LIB"
: >"$dest/config.h"
echo "$UR_SHA256" >"$stamp"
echo "zarnic: libusbredirparser sources ready in $dest"
