# Waits of the live-window checks, sourced by their scripts (xdotool on the
# display in use). Each waits about 10 s at most: window_named until a
# window of that title shows (and prints its X window), gone until none
# shows, ended until a process has ended (then kills it and fails).
window_named() {
    i=0
    while [ $i -lt 100 ]; do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1; i=$((i + 1))
    done
    return 1
}
gone() {
    i=0
    while [ $i -lt 100 ]; do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1; i=$((i + 1))
    done
    return 1
}
ended() {
    i=0
    while [ $i -lt 100 ]; do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.1; i=$((i + 1))
    done
    kill "$1" 2>/dev/null || true
    return 1
}
