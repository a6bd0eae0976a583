#!/usr/bin/env bash
# Presses real keys in the track host's editors on the current display and checks where they end: a plain Space
# reaches the host's window once, with one editor and with two; Ctrl+Z undoes one step of the plug-in's own history
# and Ctrl+Shift+Z redoes it; nothing reaches the host while a value field or a menu has the keyboard. With both
# editors open on a playing pair, a drag on a knob of one moves the host's parameters and the other editor, and a
# value typed into a field is taken.
# usage: host_keys.sh BUILD_DIR SCRATCH_DIR (HOME and the XDG folders already point into the scratch folder)
set -euo pipefail
release=$1
scratch=$2
support_log="$XDG_DATA_HOME/BrennickWrapper/logs/support.log"
fail() { echo "host keys: $*" >&2; exit 1; }

# Places on the page, in the window's own coordinates: an empty part of the faceplate, the output's left gain
# knob and its value below it, and the menu button.
background=(619 310)
out_left_knob=(413 242)
out_left_value=(413 287)
in_left_knob=(413 120)
in_left_value=(413 165)
# The in row's left knob and its value, as a region of the window to compare before and after a change.
in_left_region=90x100+368+80
menu_button=(1238 14)

host_log="$scratch/host-keys.log"

# start_host WHICH [OPTION...]: the track host with the editors of WHICH, once their windows are open.
start_host() {
    : > "$host_log"
    "$release/tools/trackhost/trackhost" --plugin "$release/brnnck.vst3" --seconds 0.5 --editor-seconds 60 \
        --editors "$1" "${@:2}" --log-host-keys --log-parameters --output "$scratch/keys.wav" >> "$host_log" 2>&1 &
    host=$!
    for _ in $(seq 100); do grep -q "editors open" "$host_log" && break; sleep 0.1; done
    grep -q "editors open" "$host_log" || fail "the track host opened no editor"
}

# wait_for_page WINDOW: until the window shows the drawn faceplate (thousands of colours; a blank view a few).
wait_for_page() {
    for _ in $(seq 40); do
        import -window "$1" "$scratch/page.png" 2> /dev/null &&
            [ "$(convert "$scratch/page.png" -format %k info:)" -gt 500 ] && { sleep 1; return 0; }
        sleep 0.5
    done
    fail "the page was not drawn in window $1"
}

stop_host() {
    kill "$host" 2> /dev/null || true
    wait "$host" 2> /dev/null || true
}

window_of() { xdotool search --name "^$1\$" | head -n 1; }

# at WINDOW X Y ACTION...: an xdotool action with the pointer at (X, Y) in the window.
at() {
    local window=$1 x=$2 y=$3
    shift 3
    xdotool mousemove --window "$window" "$x" "$y" "$@"
}

focus_page() {
    xdotool windowactivate --sync "$1" 2> /dev/null || true
    at "$1" "${background[@]}" click 1
    sleep 0.4
}

host_keys() { grep -c "^host-key " "$host_log" || true; }
host_keys_of() { grep -c "^host-key window=\"$1\" key=space .*sent=1" "$host_log" || true; }
history_steps() { grep -c "hostkey: plugin-history $1" "$support_log" 2> /dev/null || true; }
out_left_gain() { grep 'instance=out name="Gain Out L"' "$host_log" | tail -n 1 | sed 's/.*value=//'; }

# wait_for_parameter INSTANCE NAME VALUE: until the host has seen the instance's parameter take the value.
wait_for_parameter() {
    local line="host-parameter instance=$1 name=\"$2\" value=$3"
    for _ in $(seq 50); do grep -qxF "$line" "$host_log" && return 0; sleep 0.1; done
    fail "the host did not see $1's $2 reach $3"
}

# wait_for_change WINDOW REGION BEFORE: until the region of the window differs from the picture BEFORE.
wait_for_change() {
    for _ in $(seq 50); do
        import -window "$1" -crop "$2" +repage "$scratch/after.png" 2> /dev/null &&
            [ "$(compare -metric AE "$3" "$scratch/after.png" null: 2>&1 || true)" != 0 ] && return 0
        sleep 0.1
    done
    fail "window $1 did not change at $2"
}

# drag WINDOW X Y DY: presses at (X, Y) in the window and moves DY pixels down (up when negative) in ten steps.
drag() {
    at "$1" "$2" "$3" mousedown 1
    for _ in $(seq 10); do
        xdotool mousemove_relative -- 0 $(($4 / 10))
        sleep 0.03
    done
    xdotool mouseup 1
}

# expect WHAT GOT WANTED
expect() { [ "$2" = "$3" ] || fail "$1: $2, not $3"; }

# One editor: Space, the plug-in's undo and redo, and the keys a value field or a menu keeps.
start_host out
out=$(window_of "brnnck out")
[ -n "$out" ] || fail "no window of the out editor"
wait_for_page "$out"

focus_page "$out"
xdotool key space
sleep 0.8
expect "host keys after one Space" "$(host_keys)" 1
expect "Space presses at the out window" "$(host_keys_of "brnnck out")" 1

# Two steps on the knob's wheel, then one undo and one redo.
at "$out" "${out_left_knob[@]}" click 4
sleep 0.8
at "$out" "${out_left_knob[@]}" click 4
sleep 0.8
expect "the gain after two steps" "$(out_left_gain)" 0.2000008
focus_page "$out"
xdotool key ctrl+z
sleep 1
expect "undos run by Ctrl+Z" "$(history_steps undo)" 1
expect "the gain after Ctrl+Z" "$(out_left_gain)" 0.1000004
xdotool key ctrl+shift+z
sleep 1
expect "redos run by Ctrl+Shift+Z" "$(history_steps redo)" 1
expect "the gain after Ctrl+Shift+Z" "$(out_left_gain)" 0.2000008
expect "host keys after undo and redo" "$(host_keys)" 1

# A value field has the keyboard: Space and Ctrl+Z stay in it.
at "$out" "${out_left_value[@]}" click 1
sleep 0.6
import -window root "$scratch/value-field.png"
xdotool key space ctrl+z
sleep 0.8
xdotool key Escape
sleep 0.4
expect "host keys while a value field has the keyboard" "$(host_keys)" 1
expect "undos while a value field has the keyboard" "$(history_steps undo)" 1

# A menu is open: its keys stay with it.
focus_page "$out"
at "$out" "${menu_button[@]}" click 1
sleep 0.6
import -window root "$scratch/menu.png"
# (Space or Enter would choose the menu's current entry; Escape closes it, inside the menu as well.)
xdotool key ctrl+z F5 Escape
sleep 0.8
expect "host keys while a menu is open" "$(host_keys)" 1
expect "undos while a menu is open" "$(history_steps undo)" 1
stop_host

# Two editors, side by side: each Space reaches the window of the editor it was pressed in, once.
start_host both
in=$(window_of "brnnck in")
out=$(window_of "brnnck out")
[ -n "$in" ] && [ -n "$out" ] || fail "the two editors' windows are not both open"
xdotool windowmove "$in" 0 0
xdotool windowmove "$out" 0 440
wait_for_page "$in"
wait_for_page "$out"
focus_page "$in"
xdotool key space
sleep 0.8
focus_page "$out"
xdotool key space
sleep 0.8
import -window root "$scratch/two-editors.png"
expect "Space presses at the in window" "$(host_keys_of "brnnck in")" 1
expect "Space presses at the out window" "$(host_keys_of "brnnck out")" 1
expect "host keys with two editors" "$(host_keys)" 2
stop_host

# Two editors on a playing pair: a drag in one moves the host's parameters of both ends and the other editor's
# knob; a value typed into a field is taken.
start_host both --keep-playing
in=$(window_of "brnnck in")
out=$(window_of "brnnck out")
[ -n "$in" ] && [ -n "$out" ] || fail "the two editors' windows are not both open"
xdotool windowmove "$in" 0 0
xdotool windowmove "$out" 0 440
wait_for_page "$in"
wait_for_page "$out"
import -window "$out" -crop "$in_left_region" +repage "$scratch/before.png"
drag "$in" "${in_left_knob[@]}" -100
wait_for_parameter in "Gain In L" 6.0000000
wait_for_parameter out "Gain Out L" -6.0000000
wait_for_change "$out" "$in_left_region" "$scratch/before.png"
at "$in" "${in_left_value[@]}" click 1
sleep 0.6
xdotool type 3.5
xdotool key Return
wait_for_parameter in "Gain In L" 3.5000000
wait_for_parameter out "Gain Out L" -3.5000000
import -window root "$scratch/drag-and-type.png"
stop_host
echo "host keys passed"
