#!/bin/sh
# Runs the benchmarks and writes their closing tables to bench/RESULTS.md, headed by the date, the
# machine and its load before and after. Each program with a floor appends its own table (through
# BENCH_RESULTS); the stall benchmarks' figures are copied from their console output.
#   bench/run-all.sh [BUILD_DIR [bench_NAME ...]]     (default: build, every bench_* program)
# Run it on an otherwise idle machine: the load is printed so a reader can tell.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
[ $# -gt 0 ] && shift
out=$here/RESULTS.md
if [ $# -gt 0 ]; then
    names="$*"
else
    names=$(cd "$build/bench" && ls bench_* 2>/dev/null | grep -v '\.' )
fi
{
    echo "# Benchmark results"
    echo
    echo "Written by \`bench/run-all.sh\`; every figure is min/median/max over the repetitions, a ratio is"
    echo "the subject over its floor timed in turn in the same iteration."
    echo
    echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "- commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null)"
    echo "- machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
    echo "- load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
} >"$out"
for n in $names; do
    prog=$build/bench/$n
    [ -x "$prog" ] || continue
    log=$(mktemp)
    echo "running $n" >&2
    BENCH_RESULTS=$out "$prog" >"$log" 2>&1
    rc=$?
    if ! grep -q "^### $n\$" "$out"; then
        {
            echo
            echo "### $n"
            echo
            [ $rc -ne 0 ] && echo "exit status $rc"
            echo '```'
            grep -E '_(min|median|max) |skipped|ERROR' "$log"
            echo '```'
        } >>"$out"
    elif [ $rc -ne 0 ]; then
        printf '\nexit status %s\n' "$rc" >>"$out"
    fi
    rm -f "$log"
done
echo >>"$out"
echo "- load average after: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out"
