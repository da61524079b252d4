#!/usr/bin/env bash
# Times a whole Fathomer trace across a chain of network-namespace routers and,
# on the same chain in the same run, tracepath -n and traceroute -I -n -q 1 -N 1.
#
#   bench/trace.sh [BUILD_DIR]        (default: build)
#   HOPS=8 RUNS=20 bench/trace.sh     hops from source to host; runs of each peer
#   SUMMARY=1 bench/trace.sh          prints only "FATHOMER_MS TRACEPATH_MS
#                                     TRACEROUTE_MS HOP_LINES", for bench/run
#
# Needs root, iproute2, tracepath and traceroute, and bench_trace built in
# BUILD_DIR. Uses only 198.18.0.0/15, inside namespaces it builds and removes.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
hops=${HOPS:-8}
runs=${RUNS:-20}
bench=$build/bench/bench_trace

[[ $(id -u) -eq 0 ]] || { echo "needs root to build network namespaces" >&2; exit 1; }
[[ -x $bench ]] || { echo "$bench is missing: build first" >&2; exit 1; }
for tool in ip tracepath traceroute python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps --test)" >&2; exit 1; }
done
((hops >= 2)) || { echo "HOPS must be 2 or more" >&2; exit 1; }

# Node 0 is the source, nodes 1 .. hops-1 the routers, node hops the host.
# Link i joins node i and node i+1 on 198.18.i.0/24: .1 near the source, .2 beyond.
prefix=fbt$$n
routers=$((hops - 1))
host=198.18.$routers.2
cleanup() {
    for ((i = 0; i <= hops; i++)); do ip netns del "$prefix$i" 2>/dev/null || true; done
}
trap cleanup EXIT

for ((i = 0; i <= hops; i++)); do
    ip netns add "$prefix$i"
    ip -n "$prefix$i" link set lo up
done
for ((i = 0; i < hops; i++)); do
    ip -n "$prefix$i" link add right type veth peer name left netns "$prefix$((i + 1))"
    ip -n "$prefix$i" addr add "198.18.$i.1/24" dev right
    ip -n "$prefix$i" link set right up
    ip -n "$prefix$((i + 1))" addr add "198.18.$i.2/24" dev left
    ip -n "$prefix$((i + 1))" link set left up
done
ip -n "${prefix}0" route add default via 198.18.0.2
ip -n "$prefix$hops" route add default via "198.18.$routers.1"
for ((k = 1; k <= hops; k++)); do
    # No rate limit on ICMP errors, neither per peer nor for the node as a
    # whole (1000 a second by default, which back-to-back traces exceed):
    # every tool hears every router and the host at every run.
    ip netns exec "$prefix$k" sysctl -qw net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_ratemask=0
done
for ((k = 1; k <= routers; k++)); do
    ip netns exec "$prefix$k" sysctl -qw net.ipv4.ip_forward=1
    ((k > 1)) && ip -n "$prefix$k" route add 198.18.0.0/24 via "198.18.$((k - 1)).1"
    ((k < routers)) && ip -n "$prefix$k" route add "$host/32" via "198.18.$k.2"
done
ip netns exec "${prefix}0" sysctl -qw net.ipv4.ping_group_range="0 2147483647"

in_source() { ip netns exec "${prefix}0" "$@"; }

# Mean wall time of RUNS runs of a command, in ms, measured inside the source
# so that entering the namespace is not counted.
mean_ms() {
    in_source bash -c '
        runs=$1; shift
        start=$(date +%s%N)
        for ((r = 0; r < runs; r++)); do "$@" >/dev/null 2>&1 || exit 1; done
        end=$(date +%s%N)
        echo $(((end - start) / runs / 1000))' _ "$runs" "$@" |
        awk '{ printf "%.2f", $1 / 1000 }'
}

if [[ -z ${SUMMARY:-} ]]; then
    echo "Chain: $hops hops from the source to $host ($routers routers)"
    echo
    echo "Routes as the peers see them:"
    in_source tracepath -n "$host" | sed 's/^/  /'
    in_source traceroute -I -n -q 1 -N 1 "$host" | sed 's/^/  /'
    echo
fi

json=$(in_source env QT_QPA_PLATFORM=offscreen "$bench" "$host" \
    --benchmark_format=json --benchmark_min_time=1 2>/dev/null)
fathomer=$(python3 -c '
import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
if b.get("error_occurred"):
    sys.exit(b.get("error_message", "the trace failed"))
print("%.2f %d %d" % (b["real_time"], b["hops"], b["iterations"]))' <<<"$json")
read -r fathomer_ms fathomer_hops fathomer_runs <<<"$fathomer"
tracepath_ms=$(mean_ms tracepath -n "$host")
traceroute_ms=$(mean_ms traceroute -I -n -q 1 -N 1 "$host")
if [[ -n ${SUMMARY:-} ]]; then
    echo "$fathomer_ms $tracepath_ms $traceroute_ms $fathomer_hops"
    exit 0
fi

printf '%-40s %10s  %s\n' "tool" "ms/trace" "runs"
printf '%-40s %10s  %s\n' "fathomer Trace ($fathomer_hops hop lines, from TTL 2)" \
    "$fathomer_ms" "$fathomer_runs"
printf '%-40s %10s  %s\n' "tracepath -n" "$tracepath_ms" "$runs"
printf '%-40s %10s  %s\n' "traceroute -I -n -q 1 -N 1" "$traceroute_ms" "$runs"
echo
echo "Fathomer is timed inside its own process, from the click on Trace to the"
echo "idle window; the peers as whole commands, start-up included."
