#!/bin/sh
# Puts zlib's untouched C sources, the ones inflate needs, into DEST for the firmware build.
#
#   tools/zlib-sources.sh DEST
#
# They come from the original tarball of Debian's zlib source package, fetched and checked by
# tools/debian-source.sh against the SHA-256 recorded below. DEST keeps a stamp of the
# checksum, so a second run with the same sources does nothing.
set -e

ZLIB_TARBALL=zlib_1.2.13.dfsg.orig.tar.bz2
ZLIB_SHA256=71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1
ZLIB_TOP=zlib-1.2.13.dfsg
# Inflate, its tables and the two checksums; nothing of deflate or the gz* file functions.
ZLIB_FILES="adler32.c crc32.c crc32.h inffast.c inffast.h inffixed.h inflate.c inflate.h
inftrees.c inftrees.h zconf.h zlib.h zutil.c zutil.h LICENSE README"

dest="$1"
if [ -z "$dest" ]; then
    echo "usage: $0 DEST" >&2
    exit 2
fi
stamp="$dest/.sha256"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$ZLIB_SHA256" ]; then
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/debian-source.sh"
debian_source zlib "$ZLIB_TARBALL" "$ZLIB_SHA256" "$work"
tarball="$work/dl/$ZLIB_TARBALL"
fail() {
    echo "zarnic: zlib sources: $*" >&2
    exit 1
}

members=""
for f in $ZLIB_FILES; do
    members="$members $ZLIB_TOP/$f"
done
# shellcheck disable=SC2086
tar -xjf "$tarball" -C "$work" $members || fail "unpacking $ZLIB_TARBALL failed"
mkdir -p "$dest"
for f in $ZLIB_FILES; do
    cp "$work/$ZLIB_TOP/$f" "$dest/$f"
done
echo "$ZLIB_SHA256" >"$stamp"
echo "zarnic: zlib sources ready in $dest"
