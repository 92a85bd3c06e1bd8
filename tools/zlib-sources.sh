#!/bin/sh
# Puts zlib's untouched C sources, the ones inflate needs, into DEST for the firmware build.
#
#   tools/zlib-sources.sh DEST
#
# They come from the original tarball of Debian's zlib source package, fetched with apt-get and
# checked against the SHA-256 recorded below (apt also checks the package's own signed
# checksums). apt-get runs with a private configuration: source entries made from this
# machine's own package sources, and lists and cache in a scratch folder, so the system's apt
# state is left alone and no root rights are needed. DEST keeps a stamp of the checksum, so a
# second run with the same sources does nothing.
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

fail() {
    echo "zarnic: zlib sources: $*" >&2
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

echo "zarnic: fetching zlib's sources (Debian source package zlib)"
apt-get "$@" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update failed"; }
(cd "$work/dl" && apt-get "$@" source --download-only --tar-only zlib) >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get source zlib failed"; }

tarball="$work/dl/$ZLIB_TARBALL"
[ -f "$tarball" ] || fail "the source package no longer ships $ZLIB_TARBALL (found: $(ls "$work/dl"))"
got=$(sha256sum "$tarball" | cut -d' ' -f1)
[ "$got" = "$ZLIB_SHA256" ] || fail "$ZLIB_TARBALL has SHA-256 $got, expected $ZLIB_SHA256"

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
