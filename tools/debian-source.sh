#!/bin/sh
# Fetches the original tarball of a Debian source package into a folder and checks it against
# a recorded SHA-256 (apt also checks the package's own signed checksums):
#
#   . tools/debian-source.sh; debian_source PACKAGE TARBALL SHA256 WORKDIR
#
# leaves WORKDIR/dl/TARBALL, or stops with a message. apt-get runs with a private
# configuration: source entries made from this machine's own package sources, and lists and
# cache in WORKDIR, so the system's apt state is left alone and no root rights are needed.

debian_source_fail() {
    echo "zarnic: $DEBIAN_SOURCE_WHAT sources: $*" >&2
    exit 1
}

debian_source() {
    ds_pkg="$1" ds_tarball="$2" ds_sha="$3" ds_work="$4"
    DEBIAN_SOURCE_WHAT="$ds_pkg"
    mkdir -p "$ds_work/sources.list.d" "$ds_work/lists/partial" "$ds_work/cache/archives/partial" \
        "$ds_work/dl"

    # Source entries beside each binary entry of the machine's apt sources.
    : >"$ds_work/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$ds_work/sources.list"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$ds_work/sources.list.d/$(basename "$f")"
    done

    set -- -q -o "Dir::Etc::SourceList=$ds_work/sources.list" \
        -o "Dir::Etc::SourceParts=$ds_work/sources.list.d" -o "Dir::State::Lists=$ds_work/lists" \
        -o "Dir::Cache=$ds_work/cache" -o "Debug::NoLocking=1"
    if [ "$(id -u)" -eq 0 ]; then
        # The scratch folder is root's; apt's unprivileged download user could not write to it.
        set -- "$@" -o "APT::Sandbox::User=root"
    fi

    echo "zarnic: fetching the sources of Debian's $ds_pkg source package"
    apt-get "$@" update >"$ds_work/apt.log" 2>&1 ||
        { cat "$ds_work/apt.log" >&2; debian_source_fail "apt-get update failed"; }
    (cd "$ds_work/dl" && apt-get "$@" source --download-only --tar-only "$ds_pkg") \
        >"$ds_work/apt.log" 2>&1 ||
        { cat "$ds_work/apt.log" >&2; debian_source_fail "apt-get source $ds_pkg failed"; }

    [ -f "$ds_work/dl/$ds_tarball" ] ||
        debian_source_fail "the source package no longer ships $ds_tarball (found: $(ls "$ds_work/dl"))"
    ds_got=$(sha256sum "$ds_work/dl/$ds_tarball" | cut -d' ' -f1)
    [ "$ds_got" = "$ds_sha" ] ||
        debian_source_fail "$ds_tarball has SHA-256 $ds_got, expected $ds_sha"
}
