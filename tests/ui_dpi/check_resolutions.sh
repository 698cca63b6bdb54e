#!/bin/sh
# The toolkit's screen-resolution cases (tests/ui/screen_resolution_test.cpp)
# at 96, 120 and 144 pixels per inch: each run is the toolkit's test program
# started with the user's LogPixels set to that resolution; the setting the
# user had is put back however the runs end. At each resolution the gallery
# also renders its window and its pieces, which must open and grow with it.
# Run it on the display the programs use: a Wine program started without
# one (reg here) leaves a desktop on which no window opens.
#   check_resolutions.sh <build-dir>
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
run() { "$here/scripts/wine-run.sh" "$build" "$@"; }
# The user's setting, and the copy Wine keeps of the resolution in use.
saved_value() {
    run wine reg query "$1" /v LogPixels 2>/dev/null | tr -d '\r' | awk '/LogPixels/ {print $3}' || true
}
desktop='HKCU\Control Panel\Desktop'
fonts='HKCU\Software\Wine\Fonts'
saved_desktop=$(saved_value "$desktop")
saved_fonts=$(saved_value "$fonts")
put_back() {
    if [ -n "$2" ]; then
        run wine reg add "$1" /v LogPixels /t REG_DWORD /d "$(($2))" /f >/dev/null 2>&1 || true
    else
        run wine reg delete "$1" /v LogPixels /f >/dev/null 2>&1 || true
    fi
}
restore() {
    put_back "$desktop" "$saved_desktop"
    put_back "$fonts" "$saved_fonts"
}
trap restore EXIT
pictures="$build/test-data/ui_dpi"
rm -rf "$pictures" && mkdir -p "$pictures"

. "$here/tests/ui_gallery/window_waits.sh"
# The gallery live at the resolution in use: a click with the display's
# mouse where its picture shows the first colour swatch opens the chooser,
# Escape closes the chooser, then the gallery.
live_gallery() {
    log="$pictures/live-$1.log"
    set -- $(python3 "$here/tests/ui_dpi/check_pictures.py" --swatch "$pictures/gallery-$1.png") || return 1
    client_width=$1 client_height=$2 swatch_x=$3 swatch_y=$4
    # Started directly (not through run, a function): $! is then the program.
    "$here/scripts/wine-run.sh" "$build" wine "$build/bin/ui_gallery.exe" >"$log" 2>&1 &
    gallery=$!
    win=$(window_named "Control gallery") || { echo "the gallery did not open live"; ended $gallery; return 1; }
    eval "$(xdotool getwindowgeometry --shell "$win")"
    border=$(( (WIDTH - client_width) / 2 ))
    xdotool mousemove $((X + border + swatch_x)) $((Y + HEIGHT - client_height - border + swatch_y)) click 1
    window_named "Colour" >/dev/null || { echo "a click on the swatch opened no chooser"; ended $gallery; return 1; }
    sleep 0.3
    xdotool key Escape
    gone "Colour" || { echo "Escape left the chooser open"; ended $gallery; return 1; }
    sleep 0.3
    xdotool key Escape
    ended $gallery || { echo "Escape left the gallery open"; return 1; }
    echo "gallery live: a click on the swatch at ($swatch_x, $swatch_y) opened the chooser; Escape closed both"
}

failed=0
for dpi in 96 120 144; do
    run wine reg add "$desktop" /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
    echo "== $dpi pixels per inch"
    if ! (cd "$build/bin" && SK_EXPECTED_DPI=$dpi run wine ./ui_tests.exe --gtest_brief=1 \
            --gtest_also_run_disabled_tests --gtest_filter='ScreenResolution.DISABLED_*'); then
        failed=1
    fi
    if ! (cd "$pictures" && run wine "$build/bin/ui_gallery.exe" --screenshot "gallery-$dpi.png"); then
        failed=1
    fi
    if ! live_gallery $dpi; then
        echo "the gallery live at $dpi pixels per inch failed"
        failed=1
    fi
    for piece in progress notice menu chooser; do
        if ! (cd "$pictures" && run wine "$build/bin/ui_gallery.exe" --screenshot "$piece-$dpi.png" --piece $piece); then
            failed=1
        fi
    done
done
if ! python3 "$here/tests/ui_dpi/check_pictures.py" "$pictures" 96 120 144; then
    failed=1
fi
[ $failed -eq 0 ] && echo "resolutions: 96, 120 and 144 pixels per inch pass"
exit $failed
