#!/bin/sh
# ui_gallery run live, with the X server's own mouse and keyboard (xdotool):
# no button shows a look the pointer did not give it; Tab reaches the
# buttons and Enter on a swatch opens the chooser, after which the swatch
# has the focus again; a click on a colour swatch opens the chooser and
# Escape closes it; after a click on a control Escape closes the gallery; a
# piece opened live (the notice) closes on Enter, the chooser on Escape.
#   check_live.sh <build-dir>
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
out="$build/test-data/ui_gallery_live"
rm -rf "$out" && mkdir -p "$out"

# The program running live: a failing check ends it (left open, it would
# keep the Wine session, and whatever waits for it, alive).
running=
fail() {
    echo "check_live: $*" >&2
    [ -n "$running" ] && kill "$running" 2>/dev/null
    exit 1
}
. "$here/tests/ui_gallery/window_waits.sh"

cd "$out"
"$here/scripts/wine-run.sh" "$build" wine "$build/bin/ui_gallery.exe" >gallery.log 2>&1 &
gallery=$!
running=$gallery
win=$(window_named "Control gallery") || fail "the gallery window did not show"
eval "$(xdotool getwindowgeometry --shell "$win")"
# The client area (670 x 284) sits inside the frame, below the caption.
border=$(( (WIDTH - 670) / 2 ))
top=$(( Y + HEIGHT - 284 - border ))
left=$(( X + border ))
# Nothing under the pointer: no button shows a hot or pressed look.
xdotool mousemove 0 0
sleep 0.5
xwd -silent -id "$win" -out live.xwd
python3 "$here/tests/ui_gallery/check_live_looks.py" live.xwd "$border" $((HEIGHT - 284 - border)) ||
    fail "a button shows a look the pointer did not give it"
# The keyboard: Tab goes through the 17 buttons that take clicks before the
# first swatch, Enter on it opens the chooser; after Escape the swatch has
# the focus again, and Enter opens the chooser once more.
for i in $(seq 18); do xdotool key Tab; done
sleep 0.3
xdotool key Return
window_named "Colour" >/dev/null || fail "Tab and Enter on the first swatch opened no chooser"
sleep 0.3
xdotool key Escape
gone "Colour" || fail "Escape left the chooser open"
sleep 0.3
xdotool key Return
window_named "Colour" >/dev/null || fail "the swatch lost the focus to the chooser it opened"
sleep 0.3
xdotool key Escape
gone "Colour" || fail "Escape left the chooser open"
# The first colour swatch: row 6 (8 + 6 * 34), just after the labels (112).
xdotool mousemove $((left + 125)) $((top + 225)) click 1
window_named "Colour" >/dev/null || fail "a click on a swatch opened no chooser"
sleep 0.3
xdotool key Escape
gone "Colour" || fail "Escape left the chooser open"
# A click on the "Apply" button (row 5), then Escape.
xdotool mousemove $((left + 147)) $((top + 191)) click 1
sleep 0.3
xdotool key Escape
ended $gallery || fail "Escape after a click left the gallery open"

"$here/scripts/wine-run.sh" "$build" wine "$build/bin/ui_gallery.exe" --piece notice >notice.log 2>&1 &
notice=$!
running=$notice
window_named "Saved" >/dev/null || fail "the notice did not show live"
sleep 0.3
xdotool key Return
ended $notice || fail "Enter left the notice open"

"$here/scripts/wine-run.sh" "$build" wine "$build/bin/ui_gallery.exe" --piece chooser >chooser.log 2>&1 &
chooser=$!
running=$chooser
window_named "Colour" >/dev/null || fail "the chooser did not show live"
sleep 0.3
xdotool key Escape
ended $chooser || fail "Escape left the chooser piece open"
echo "gallery live: swatch, chooser, Escape, notice: as a user finds them"
