#!/usr/bin/env bash
# Times Fathomer from exec to its first paint under Xvfb, and reads its
# resident memory half a second later, beside minimal Qt Widgets programs
# measured the same way in the same run, taking turns.
#
#   bench/startup.sh [BUILD_DIR]      (default: build)
#   PAIRS=7 bench/startup.sh          runs of each program
#   SUMMARY=1 bench/startup.sh        prints only, for bench/run,
#       "OURS_MS PEER_MS EMPTY_MS OURS_KIB PEER_KIB EMPTY_KIB SPREAD_MS SPREAD_KIB"
#       (medians; the spreads as "low-high/low-high/low-high")
#
# The peer is Qt's own first example, a button reading "Hello world!", the
# least program that paints text; an empty window, which loads no font at
# all, is measured beside them for reference. All three windows are
# Fathomer's size. Needs Xvfb and first_paint, minimal_window and fathomer
# built in BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
pairs=${PAIRS:-7}
watch=$build/bench/first_paint
peer=$build/bench/minimal_window
ours=$build/fathomer
for f in "$watch" "$peer" "$ours"; do
    [[ -x $f ]] || { echo "$f is missing: build first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "needs Xvfb (scripts/install-deps --test)" >&2; exit 1; }

work=$(mktemp -d)
xvfb=
cleanup() {
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# A display of its own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
[[ -s $work/display ]] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
# The real platform, whatever the caller set; a runtime folder so Qt has
# nothing to complain about.
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work
chmod 700 "$work"

# One warm-up run of each, so that none is timed with a cold page cache.
for program in "$ours" "$peer"; do "$watch" --settle 0 "$program" >/dev/null; done
"$watch" --settle 0 "$peer" --empty >/dev/null
for ((i = 0; i < pairs; i++)); do
    "$watch" "$ours" >>"$work/ours"
    "$watch" "$peer" >>"$work/peer"
    "$watch" "$peer" --empty >>"$work/empty"
done

# Median and spread of a column of one file: FILE COLUMN
stat() { awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '
    { v[NR] = $1 } END { printf "%s %s-%s\n", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
read -r ours_ms ours_ms_spread < <(stat "$work/ours" 2)
read -r peer_ms peer_ms_spread < <(stat "$work/peer" 2)
read -r empty_ms empty_ms_spread < <(stat "$work/empty" 2)
read -r ours_kib ours_kib_spread < <(stat "$work/ours" 3)
read -r peer_kib peer_kib_spread < <(stat "$work/peer" 3)
read -r empty_kib empty_kib_spread < <(stat "$work/empty" 3)

if [[ -n ${SUMMARY:-} ]]; then
    echo "$ours_ms $peer_ms $empty_ms $ours_kib $peer_kib $empty_kib" \
        "$ours_ms_spread/$peer_ms_spread/$empty_ms_spread" \
        "$ours_kib_spread/$peer_kib_spread/$empty_kib_spread"
    exit 0
fi
echo "exec to first paint, median (low-high) of $pairs runs each, taking turns:"
printf '  %-28s %8s ms (%s)  %6s KiB resident (%s)\n' \
    fathomer "$ours_ms" "$ours_ms_spread" "$ours_kib" "$ours_kib_spread" \
    "hello-world button" "$peer_ms" "$peer_ms_spread" "$peer_kib" "$peer_kib_spread" \
    "empty window" "$empty_ms" "$empty_ms_spread" "$empty_kib" "$empty_kib_spread"
awk -v a="$ours_ms" -v b="$peer_ms" -v c="$ours_kib" -v d="$peer_kib" \
    'BEGIN { printf "  ratio to the button: %.2fx in time, %.2fx in memory (target <= 1.2x)\n", a / b, c / d }'
