#!/usr/bin/env bash
# Readies what the Windows cross-build of the module needs beside Debian 12's own packages, from Debian's archive:
#   $1/mingw      the MinGW-w64 12 headers and import libraries (Debian 13's packages, unpacked, not installed)
#   $1/prefix     libpng and libjpeg-turbo, built from Debian's source packages with the cross compiler
#   $2            the framework tree ($3) copied, with Debian's change to its string streaming taken out again
# The system's apt configuration is left alone: a private sources list is built from the machine's own mirror, and
# every download is checked against the sums below.
set -euo pipefail
sysroot=$(realpath -m "$1")
juce_windows=$(realpath -m "$2")
juce_source=$(realpath "$3")
here=$(dirname "$(realpath "$0")")
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fetch() {
    mkdir -p "$work"/lists/partial "$work"/cache/archives/partial "$work/files"
    local mirror
    mirror=$(apt-get indextargets --no-release-info --format '$(REPO_URI)' 'Release: bookworm' | sort -u | head -1)
    {
        echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main"
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main"
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main"
    } > "$work/sources.list"
    local opts=(-o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts=- -o Dir::State::lists="$work/lists"
        -o Dir::Cache="$work/cache" -o Dir::State::status=/dev/null -o APT::Architecture=amd64
        -o APT::Sandbox::User=root)
    apt-get "${opts[@]}" -qq update
    cd "$work/files"
    apt-get "${opts[@]}" -qq download mingw-w64-common=12.0.0-5 mingw-w64-x86-64-dev=12.0.0-5
    apt-get "${opts[@]}" -qq source --download-only libpng1.6=1.6.39-2+deb12u5 libjpeg-turbo=1:2.1.5-4
    sha256sum --quiet -c << 'SUMS'
97dce5d0d8aff1cade4786ad4ef5078345477a598829afcac2e7f2fbc5399990  mingw-w64-common_12.0.0-5_all.deb
0bf89cf7454cccb49cd2a46a6f7b33896f6ae3a1a2fe33e02c40be6155bbb385  mingw-w64-x86-64-dev_12.0.0-5_all.deb
7b86211030a34deb6b0a2cd7e1d9db0fe92443fd30cab537fb89b1e7f7c9f188  libpng1.6_1.6.39-2+deb12u5.dsc
a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441  libpng1.6_1.6.39.orig.tar.gz
ab14906eda9fddf14cbb1e589b9ba7439c22e233dc3c5e3cf9356c9625565a82  libpng1.6_1.6.39-2+deb12u5.debian.tar.xz
26cbf22aa3b3e327df072513f14a5ddfb4a7b9a3d78c46a5dccfd711c13ac743  libjpeg-turbo_2.1.5-4.dsc
254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c  libjpeg-turbo_2.1.5.orig.tar.gz
739e7dc22904dccdc5ab105de57a6e4c1515c0e841e68226e6410ff4976e0e91  libjpeg-turbo_2.1.5-4.debian.tar.xz
SUMS
}

# cross_build SOURCE OPTION...: builds a CMake project statically into the prefix with the module's toolchain.
cross_build() {
    local source=$1
    shift
    cmake -S "$source" -B "$source/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$here/clang-mingw.cmake" -DBRNNCK_WINDOWS_SYSROOT="$sysroot" \
        -DCMAKE_INSTALL_PREFIX="$sysroot/prefix" -DCMAKE_POLICY_DEFAULT_CMP0091=NEW "$@" > "$source.log" 2>&1 \
        && cmake --build "$source/build" -j "$jobs" >> "$source.log" 2>&1 \
        && cmake --install "$source/build" >> "$source.log" 2>&1 \
        || { tail -40 "$source.log" >&2; return 1; }
}

if [ ! -f "$sysroot/.ready" ]; then
    fetch
    rm -rf "$sysroot"
    mkdir -p "$sysroot/mingw"
    for deb in "$work"/files/*.deb; do dpkg-deb -x "$deb" "$sysroot/mingw"; done
    dpkg-source --no-check -x "$work"/files/libpng1.6_*.dsc "$work/png" > /dev/null
    dpkg-source --no-check -x "$work"/files/libjpeg-turbo_*.dsc "$work/jpeg" > /dev/null
    cross_build "$work/png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
    cross_build "$work/jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    # Debian's development package ships the private header as well; the framework's loader includes it.
    cp "$work/jpeg/jpegint.h" "$sysroot/prefix/include/"
    touch "$sysroot/.ready"
fi

# Debian adds a streaming operator for unsigned int; on Windows, where the framework's 32-bit character type is
# unsigned int, it defines the character's operator a second time.
if [ ! -f "$juce_windows/.ready" ]; then
    rm -rf "$juce_windows"
    cp -a "$juce_source" "$juce_windows"
    patch --binary -s -R -p1 -d "$juce_windows" < "$juce_windows/debian/patches/32bit.patch"
    touch "$juce_windows/.ready"
fi
