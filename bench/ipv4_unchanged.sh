#!/usr/bin/env bash
# Shows whether IPv4 hosts are measured as before by two builds of fathomer:
# `fathomer --rank` over a page linking HOSTS loopback addresses (127.x, which
# the kernel answers at once), served by python3 -m http.server on 127.0.0.1.
# The two builds take turns, PAIRS runs each; whole-process wall, user and
# system time are read with /usr/bin/time, and the rankings' host order is
# compared run by run (averages on loopback are 0 or 1 ms, so only the order
# of hosts with equal figures could differ).
#
#   bench/ipv4_unchanged.sh OLD_BINARY NEW_BINARY
#   PAIRS=7 HOSTS=1000 bench/ipv4_unchanged.sh old/fathomer new/fathomer
#
# Prints each run, then the medians and the spread (low-high) of each build.
set -euo pipefail
old=${1:?old fathomer binary}
new=${2:?new fathomer binary}
pairs=${PAIRS:-7}
hosts=${HOSTS:-1000}

work=$(mktemp -d)
server=
cleanup() {
    [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/www"
{
    echo "<html><body>"
    for ((i = 0; i < hosts; i++)); do
        echo "<a href=\"http://127.$((1 + i / 62500)).$((i / 250 % 250)).$((1 + i % 250))/\">m$i</a>"
    done
    echo "</body></html>"
} >"$work/www/index.html"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/" -o /dev/null && break; sleep 0.05; done
url="http://127.0.0.1:$port/index.html"

run() { # NAME BINARY N: one timed run; its ranking kept as NAME.N
    /usr/bin/time -f "%e %U %S" -o "$work/$1.$3.time" "$2" --rank "$url" >"$work/$1.$3.out"
    read -r wall user sys <"$work/$1.$3.time"
    echo "$1 $wall $user $sys" >>"$work/times"
    printf '%-4s run %d: wall %s s, user %s s, sys %s s, %d hosts\n' "$1" "$3" "$wall" "$user" "$sys" "$(wc -l <"$work/$1.$3.out")"
}
for ((n = 1; n <= pairs; n++)); do
    if ((n % 2)); then run old "$old" "$n"; run new "$new" "$n"
    else run new "$new" "$n"; run old "$old" "$n"; fi
done

same=0
for ((n = 1; n <= pairs; n++)); do
    cut -f1 "$work/old.$n.out" >"$work/a"; cut -f1 "$work/new.$n.out" >"$work/b"
    cmp -s "$work/a" "$work/b" && same=$((same + 1))
done
sets=$(for ((n = 1; n <= pairs; n++)); do cut -f1 "$work/old.$n.out" | sort | md5sum; cut -f1 "$work/new.$n.out" | sort | md5sum; done | sort -u | wc -l)
python3 - "$work/times" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
for name in ("old", "new"):
    for i, what in ((1, "wall"), (2, "user"), (3, "sys"), (None, "cpu")):
        v = [float(r[2]) + float(r[3]) if i is None else float(r[i]) for r in rows if r[0] == name]
        print(f"{name} {what}: median {statistics.median(v):.3f} s ({min(v):.3f}-{max(v):.3f})")
PY
echo "pairs with the same host order: $same of $pairs; distinct host sets over all runs: $sets"
