#!/usr/bin/env bash
# tools/run.sh <build dir> [arguments for VantorHosting...]
#
# Starts the panel simulator on a free loopback port and VantorHosting against it, with a
# throw-away profile, and prints the demo sign-in. With a display, the window stays until it is
# closed. Without one ($DISPLAY unset), everything runs on a virtual X server: the script signs in
# through the real window, saves pictures of the sign-in page and of the signed-in frame, prints
# their paths and stops what it started.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: tools/run.sh <build dir> [arguments for VantorHosting...]" >&2
    exit 2
fi
build="$(cd "$1" && pwd)"
shift

host="$build/bundle/VantorHosting"
sim="$build/panel-sim/panel-sim"
signin="$build/tests/e2e/vantor-signin"
for f in "$host" "$sim"; do
    [ -x "$f" ] || { echo "run: $f is not built" >&2; exit 1; }
done
[ -f "$build/bundle/data/app.so" ] || { echo "run: $build/bundle/data/app.so is not built" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/vantor-run.XXXXXX")"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# wait_for <seconds> <command...>: polls the command until it succeeds.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# The simulator picks a free port and names it, with the demo sign-in, on its first line. By
# default it behaves like a deployed panel (captcha on, no registration) and offers the demo
# accounts for two-factor sign-in, a long server list and a subuser; VANTOR_SIM_ARGS replaces
# those flags.
read -r -a sim_args <<<"${VANTOR_SIM_ARGS---captcha --no-registration --two-factor --fleet --subuser}"
"$sim" --port 0 "${sim_args[@]}" >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
sim_pid=$!
first_line() { [ -s "$work/sim.out" ] && head -n1 "$work/sim.out" | grep -q 'sign in as'; }
if ! wait_for 30 first_line; then
    echo "run: the panel simulator did not start:" >&2
    cat "$work/sim.err" >&2
    exit 1
fi
line="$(head -n1 "$work/sim.out")"
url="$(sed -n 's/.* on \(http:[^ ]*\) .*/\1/p' <<<"$line")"
user="$(sed -n 's/.* sign in as \([^ ]*\) \/ .*/\1/p' <<<"$line")"
password="$(sed -n 's/.* sign in as [^ ]* \/ \(.*\)$/\1/p' <<<"$line")"
if [ -z "$url" ] || [ -z "$user" ]; then
    echo "run: cannot read the simulator's address from: $line" >&2
    exit 1
fi
key_ready() { grep -q '^Demo API key: ' "$work/sim.out"; }
wait_for 10 key_ready || true
key="$(sed -n 's/^Demo API key: //p' "$work/sim.out")"
captcha=0
grep -q '^Captcha is on' "$work/sim.out" && captcha=1
echo "Panel simulator: $url"
echo "Demo sign-in:    $user / $password"
echo "Demo API key:    $key"
sed -n -e 's/^Captcha is on/Captcha is on/p' -e 's/^Two-factor account: /Two-factor:      /p' \
    -e 's/^Account with /Many servers:    /p' "$work/sim.out"

# A profile of its own: no stored session, nothing of the user's touched.
profile="$work/profile"
mkdir -p "$profile"
host_env=(
    VANTOR_PANEL_URL="$url"
    # No session bus: the demo key stays out of the user's own credential store.
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
    HOME="$profile"
    XDG_DATA_HOME="$profile/data"
    XDG_CONFIG_HOME="$profile/config"
    XDG_CACHE_HOME="$profile/cache"
)

if [ -n "${DISPLAY:-}" ]; then
    echo "Close the window to stop."
    status=0
    env "${host_env[@]}" "$host" "$@" || status=$?
    exit "$status"
fi

# No display: a virtual one, driven from outside.
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "run: $tool is missing (./dev installs it)" >&2; exit 1; }
done
[ -x "$signin" ] || { echo "run: $signin is not built" >&2; exit 1; }

# Xvfb picks a free display itself and writes its number to the descriptor given.
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
pids+=($!)
display_named() { [ -s "$work/display" ]; }
if ! wait_for 30 display_named; then
    echo "run: Xvfb did not start:" >&2
    cat "$work/xvfb.err" >&2
    exit 1
fi
display=":$(tr -d '[:space:]' <"$work/display")"
echo "No display: running on the virtual display $display"

env "${host_env[@]}" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$host" "$@" 2>"$work/host.err" &
pids+=($!)
host_pid=$!

shots="$build/run-shots"
mkdir -p "$shots"
sign_in_shot="$shots/sign-in.png"
signed_in_shot="$shots/signed-in.png"
rm -f "$sign_in_shot" "$signed_in_shot"

status=0
if [ "$captcha" -eq 1 ] && [ -n "$key" ]; then
    # Captcha on: passwords are refused, as on a deployed panel; the printed key signs in.
    printf '%s\n' "$key" | DISPLAY="$display" "$signin" --key --watch-pid "$host_pid" \
        --sign-in-shot "$sign_in_shot" --signed-in-shot "$signed_in_shot" --close || status=$?
    user="the demo API key"
else
    printf '%s\n' "$password" | DISPLAY="$display" "$signin" --user "$user" --watch-pid "$host_pid" \
        --sign-in-shot "$sign_in_shot" --signed-in-shot "$signed_in_shot" --close || status=$?
fi

# The closed window ends the program; it must end on its own, with code 0.
host_ended() { ! kill -0 "$host_pid" 2>/dev/null; }
if [ "$status" -eq 0 ] && wait_for 30 host_ended; then
    host_status=0
    wait "$host_pid" || host_status=$?
    if [ "$host_status" -ne 0 ]; then
        echo "run: VantorHosting ended with code $host_status:" >&2
        tail -n 20 "$work/host.err" >&2
        status=1
    fi
else
    [ "$status" -ne 0 ] || echo "run: VantorHosting did not end when its window was closed" >&2
    tail -n 20 "$work/host.err" >&2
    status=1
fi
if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "run: the panel simulator stopped early:" >&2
    cat "$work/sim.err" >&2
    status=1
fi

[ -f "$sign_in_shot" ] && echo "Sign-in page:     $sign_in_shot"
[ -f "$signed_in_shot" ] && echo "Signed-in frame:  $signed_in_shot"
if [ "$status" -ne 0 ]; then
    echo "run: signing in through the window failed" >&2
    exit "$status"
fi
echo "Signed in through the window as $user."
