#!/usr/bin/env bash
# Cross-builds the Windows host over the stub engine with MinGW-w64 and runs host_check under Wine
# on a virtual display, in a fresh Wine prefix inside the build tree (one Wine start per run).
# Usage: tests/windows/run.sh <build folder>; ./dev test --windows runs it.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(mkdir -p "$1" && cd "$1" && pwd)"
JOBS="${JOBS:-$(nproc)}"
start=$SECONDS
phase() { printf '    %-34s %3d s\n' "$1" $((SECONDS - start)); }

# Wine keeps everything under the prefix and HOME given here: nothing of a real profile is read or
# written. Gecko and Mono would be offered for download on first start; neither is needed.
export WINEPREFIX="$BUILD/wineprefix" HOME="$BUILD/home" XDG_CONFIG_HOME="$BUILD/home/.config" \
    XDG_DATA_HOME="$BUILD/home/.local/share" XDG_CACHE_HOME="$BUILD/home/.cache"
export WINEDEBUG=-all WINEARCH=win64
# dwmapi: the check's stand-in beside the host first (it records the title bar's theme).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;dwmapi=n,b"
rm -rf "$WINEPREFIX" "$HOME" "$BUILD/records" "$BUILD/display"
mkdir -p "$HOME"

# A display of our own, large enough for the window at 150 %; Xvfb names a free display number.
Xvfb -displayfd 3 -screen 0 2048x1280x24 -nolisten tcp 3>"$BUILD/display" >"$BUILD/xvfb.log" 2>&1 &
xvfb=$!
wineboot_pid=
cleanup() {
    [ -z "$wineboot_pid" ] || kill "$wineboot_pid" 2>/dev/null || true
    wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 300); do
    [ -s "$BUILD/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
number="$(cat "$BUILD/display" 2>/dev/null)"
[ -n "$number" ] || { echo "Xvfb did not start:" >&2; cat "$BUILD/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"

# Wine's first start makes the prefix (~25 s, mostly waiting): it runs while the code builds.
wine wineboot --init >"$BUILD/wineboot.log" 2>&1 &
wineboot_pid=$!

launcher=()
command -v ccache >/dev/null &&
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
werror=()
[ -n "${CI:-}" ] && werror=(-DVANTOR_WERROR=ON)
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT/tests/windows" -B "$BUILD" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/tests/windows/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${launcher[@]}" "${werror[@]}" >/dev/null
else
    cmake "$BUILD" "${werror[@]}" >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS"
phase "cross-build"

# The engine's Windows code is built only on Windows, with Qt for Windows, which Debian does not
# ship; compiling it against the Linux Qt headers with the Windows compiler finds what a Windows
# build would reject in our code (Qt's headers differ between the two in a few configured features
# only).
qt="$(pkg-config --variable=includedir Qt6Core)"
x86_64-w64-mingw32-g++ -std=c++20 -fsyntax-only -DNOMINMAX -DUNICODE -D_UNICODE \
    -Wall -Wextra -Wpedantic -Wshadow -Werror \
    -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets" \
    -I"$ROOT/embedder" "$ROOT/embedder/engine.cpp"
phase "engine compiled for Windows"

# clang-tidy's checks of .clang-tidy over the host's Windows sources, as ./dev lint does for the
# Linux ones; clang needs MinGW's C++ headers named.
if command -v clang-tidy >/dev/null; then
    gcc_dir="$(dirname "$(x86_64-w64-mingw32-g++ -print-libgcc-file-name)")"
    git -C "$ROOT" ls-files 'host/windows/*.cpp' | sed "s|^|$ROOT/|" |
        xargs -r -P "$JOBS" -n 2 clang-tidy -p "$BUILD" --quiet --warnings-as-errors='*' \
            --extra-arg=--target=x86_64-w64-windows-gnu \
            --extra-arg=-isystem"$gcc_dir/include/c++" \
            --extra-arg=-isystem"$gcc_dir/include/c++/x86_64-w64-mingw32" \
            2>"$BUILD/clang-tidy.log" ||
        { grep -v '^[0-9]* warnings generated' "$BUILD/clang-tidy.log" | tail -60; exit 1; }
    phase "clang-tidy"
fi

wait "$wineboot_pid" || { cat "$BUILD/wineboot.log" >&2; exit 1; }
wineboot_pid=
phase "fresh Wine prefix ready"

status=0
wine "$BUILD/host_check.exe" "$(winepath -w "$BUILD/bundle")" "$(winepath -w "$BUILD/records")" ||
    status=$?
phase "host under Wine"
if [ -f "$BUILD/records/host_window.bmp" ] &&
    convert "$BUILD/records/host_window.bmp" "$BUILD/host_window.png" 2>/dev/null; then
    echo "    screenshot: $BUILD/host_window.png"
fi
# The prefix takes ~700 MB; it stays only when something failed, for a look inside.
if [ "$status" -eq 0 ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
fi
exit $status
