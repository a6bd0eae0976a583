# Shared by the scripts: where things are, and how missing Debian packages get installed.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${BRNNCK_JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
if command -v ccache > /dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    # Paths below the checkout are hashed relative to it, so another clone of the tree reuses the same cache.
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
fi

say() { printf '%s\n' "$*" >&2; }

# need PACKAGE...: installs the Debian packages that are missing, with sudo when not root.
need() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get > /dev/null; then
        say "brnnck needs these Debian packages, and this system has no apt-get: ${missing[*]}"
        exit 1
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo > /dev/null; then sudo=(sudo); else
            say "brnnck needs these packages; install them as root: apt-get install ${missing[*]}"
            exit 1
        fi
    fi
    say "installing ${missing[*]}"
    if [ ! -e /var/lib/apt/lists/lock ] || [ -z "$(ls /var/lib/apt/lists/ 2> /dev/null | grep -v lock)" ] \
        || ! apt-cache show "${missing[0]}" > /dev/null 2>&1; then
        "${sudo[@]}" apt-get update -qq
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
}

# The release tree's platform tests run their X11 cases under a virtual server, which the configure step looks for.
build_packages=(build-essential cmake ninja-build ccache git pkg-config dpkg-dev patch xz-utils python3
    libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libfreetype-dev libfontconfig-dev libcurl4-openssl-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev clang-format openssl xvfb xauth)
sanitizer_packages=(clang-22 libclang-rt-22-dev llvm-22 lld-22)
# scripts/bench: the yardstick (an LV2 stereo trim with meters) and the library that hosts it.
bench_packages=(x42-plugins liblilv-dev lv2-dev valgrind)
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 googletest)
# The whole module for Windows: clang and lld against newer MinGW headers (fetched by cmake/windows-cross), GCC's C++
# library, and zlib; libpng and libjpeg are built from Debian's sources, which dpkg-dev unpacks.
# Its tests run on a virtual screen.
windows_module_packages=("${windows_packages[@]}" clang-19 lld-19 libz-mingw-w64-dev dpkg-dev patch xvfb xauth)
display_packages=(xvfb xauth openbox xdotool imagemagick)
# The window suite: real web views on a virtual display, and a browser on the bridge host.
window_packages=("${display_packages[@]}" chromium)
# A real DAW that scans the module and plays a pair in a session, without a screen.
daw_packages=(ardour)
# The editor's page: its bitmaps are drawn by tools/artwork with Debian's own interpreter, which sees these modules.
page_packages=(python3 python3-numpy python3-pil)
page_python=/usr/bin/python3
# The page itself is built with Node's tools from web/package-lock.json; the preview looks at it in Chromium.
page_node_packages=(nodejs)
page_preview_packages=(chromium xvfb xauth python3-gi python3-gi-cairo gir1.2-webkit2-4.1)
# The page's browser tests drive Debian's Chromium with the locked playwright-core of tests/browser; npm comes
# with Node, or from Debian where Node does not bring it (ensure_page_modules).
browser_test_packages=(chromium nodejs)

# ensure_juce: unpacks the patched framework into .deps/juce unless -DJUCE_DIR points elsewhere.
ensure_juce() {
    [ -n "${JUCE_DIR:-}" ] && return 0
    [ -f "$root/.deps/juce/CMakeLists.txt" ] && return 0
    say "fetching JUCE 8 into .deps/juce"
    mkdir -p "$root/.deps"
    rm -rf "$root/.deps/juce.partial"
    "$root/scripts/get-juce" "$root/.deps/juce.partial"
    mv "$root/.deps/juce.partial" "$root/.deps/juce"
}

# ensure_browser_test_modules: the browser tests' locked driver under tests/browser/node_modules.
ensure_browser_test_modules() {
    if [ ! -d "$root/tests/browser/node_modules" ] || [ "$root/tests/browser/package-lock.json" -nt "$root/tests/browser/node_modules/.package-lock.json" ]; then
        (cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
    fi
}

# ensure_page_modules: Node and the page's locked tool chain under web/node_modules, which the build uses to
# bundle the page into the module.
ensure_page_modules() {
    command -v node > /dev/null || need "${page_node_packages[@]}"
    command -v npm > /dev/null || need npm
    if [ ! -d "$root/web/node_modules" ] || [ "$root/web/package-lock.json" -nt "$root/web/node_modules/.package-lock.json" ]; then
        (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
    fi
}

# configure PRESET: configures a build tree once.
configure() {
    local preset=$1
    shift
    # Every build bundles the editor's page, with the tool chain the page's lock file names.
    ensure_page_modules
    local extra=()
    [ -n "${JUCE_DIR:-}" ] && extra+=("-DJUCE_DIR=$JUCE_DIR")
    if [ ! -f "$root/build/$preset/build.ninja" ]; then
        cmake --preset "$preset" -S "$root" "${extra[@]}" "$@" > "$root/build/$preset.configure.log" 2>&1 \
            || { cat "$root/build/$preset.configure.log" >&2; return 1; }
    fi
}
