#!/bin/sh
# Puts the untouched C sources of libusbredirparser (QEMU's USB redirection protocol) into DEST
# for the host build: the parser and the filter it calls, with an empty config.h.
#
#   tools/usbredir-sources.sh DEST
#
# Debian ships the library only as a shared object, and zarnic is linked statically, so the
# build compiles the library itself from the original tarball of Debian's usbredir source
# package, fetched and checked by tools/debian-source.sh against the SHA-256 recorded below.
# DEST keeps a stamp of the checksum, so a second run does nothing.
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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/debian-source.sh"
debian_source usbredir "$UR_TARBALL" "$UR_SHA256" "$work"
tarball="$work/dl/$UR_TARBALL"
fail() {
    echo "zarnic: usbredir sources: $*" >&2
    exit 1
}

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
