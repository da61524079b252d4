#!/usr/bin/env bash
# Times `grep -oiE 'http://[^/<> ]+'` on the benchmark's pages, in the C
# locale and in the environment's own, and then runs the walk's benchmark on
# the same pages.
#   bench/compare_grep.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
bench="$build/bench/bench_harvest"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Milliseconds `grep` takes; its matches go to a file, since GNU grep stops at
# the first match when its output is /dev/null.
grep_ms() {
    local start end
    start=$(date +%s%N)
    "$@" grep -oiE 'http://[^/<> ]+' "$page" >"$dir/matches"
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

for mib in 1 8 64; do
    page="$dir/page$mib.html"
    "$bench" --write-page "$mib" "$page"
    printf 'grep -oiE on %2s MiB: %6s ms (LC_ALL=C), %6s ms (locale %s)\n' "$mib" \
        "$(grep_ms env LC_ALL=C)" "$(grep_ms env)" "${LC_ALL:-${LANG:-C}}"
done
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
