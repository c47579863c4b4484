#!/usr/bin/env bash
# Throughput of notavero beside tr and two floor programs (the same loop
# with 256-byte and with 64 KiB reads and writes) on two kinds of game file,
# games with clock notes and comments and games without either, with the
# instructions per input byte of notavero and tr (callgrind, 10 MB of each);
# then notavero's peak memory and its system calls per MB.
# usage: bench/run.sh [BUILD_DIR]     (NOTAVERO=path measures another binary)
# Prints figures only; it fails when a program fails, never on speed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=5
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(bench_generate_games bench_floor bench_peak_memory)
[ -n "${NOTAVERO:-}" ] || targets+=(notavero)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

gen=$build/bench/bench_generate_games
floor=$(realpath "$build/bench/bench_floor")
peak=$build/bench/bench_peak_memory
prog=$(realpath "${NOTAVERO:-$build/notavero}")
data=$build/bench-data
names=(notavero tr floor-256 floor-64k)
for name in "${names[@]}"; do mkdir -p "$data/run-$name"; done

die() { echo "run.sh: $*" >&2; exit 1; }
# A listing left behind would fill the disk over many runs.
trap 'rm -f "$data"/run-*/Notavero.txt' EXIT

# Generated once; regenerated when the generator is rebuilt. A second
# argument "plain" asks for games without notes or comments.
dataset() {
    local f=$data/games-${2:-}${1}MB.pgn start
    if [ ! -f "$f" ] || [ "$gen" -nt "$f" ]; then
        start=$(date +%s.%N)
        "$gen" "$1" "$f.tmp" ${2:+--no-comments} || die "generating $1 MB failed"
        mv "$f.tmp" "$f"
        echo "generated $1 MB in $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s" >&2
    fi
    echo "$f"
}

# Puts FILE in each scratch folder as Partite.pgn (a hardlink, else a copy).
place() {
    local name d
    for name in "${names[@]}"; do
        d=$data/run-$name
        rm -f "$d/Partite.pgn" "$d/Notavero.txt"
        ln "$1" "$d/Partite.pgn" 2>/dev/null || cp "$1" "$d/Partite.pgn"
    done
}

# measure NAME -> "PEAK_KIB WALL_S"; removes the listing after.
measure() {
    local dir=$data/run-$1 out
    case $1 in
    notavero) out=$("$peak" "$dir" "$prog" </dev/null) ;;
    tr) out=$("$peak" "$dir" /bin/sh -c 'exec tr KQRBN RDTAC <Partite.pgn >Notavero.txt' </dev/null) ;;
    floor-256) out=$("$peak" "$dir" "$floor" 256 </dev/null) ;;
    floor-64k) out=$("$peak" "$dir" "$floor" 65536 </dev/null) ;;
    esac || die "$1 failed in $dir"
    [ -f "$dir/Notavero.txt" ] || die "$1 wrote no listing in $dir"
    rm -f "$dir/Notavero.txt"
    sed -n 's/.*peak_kib=\([0-9]*\) wall_s=\([0-9.]*\).*/\1 \2/p' <<<"$out" | tail -n 1
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

# A listing program that wrote into its input would spoil the cache.
fingerprint() { stat -c '%s %Y' "$1"; }

# Instructions per input byte of notavero and tr on FILE, under callgrind.
instructions() {
    local dir=$data/run-notavero mine theirs bytes
    bytes=$(stat -c %s "$1")
    rm -f "$dir/Partite.pgn" "$dir/Notavero.txt"
    ln "$1" "$dir/Partite.pgn" 2>/dev/null || cp "$1" "$dir/Partite.pgn"
    mine=$(cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$prog" 2>&1 </dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    theirs=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null tr KQRBN RDTAC <"$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    rm -f "$dir/Notavero.txt"
    awk -v m="$mine" -v t="$theirs" -v b="$bytes" \
        'BEGIN { printf "instructions per input byte (callgrind, %.0f MB): notavero %.2f, tr %.2f\n", b / 1e6, m / b, t / b }'
}

notes=$(dataset 100)
plain=$(dataset 100 plain)
small=$(dataset 1)
huge=$(dataset 1000)
declare -A label=([$notes]="games with clock notes and comments" [$plain]="games without notes or comments")
echo "program: $prog"
echo "load before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
for big in "$notes" "$plain"; do
    place "$big"
    before=$(fingerprint "$big")
    bytes=$(stat -c %s "$big")
    cat "$big" >/dev/null
    declare -A times=()
    for ((i = 0; i < runs; i++)); do
        for name in "${names[@]}"; do
            r=$(measure "$name")
            times[$name]+="${r#* } "
        done
    done
    [ "$(fingerprint "$big")" = "$before" ] || { rm -f "$big"; die "the input changed during the runs"; }
    echo
    echo "${label[$big]}: 100 MB ($bytes bytes), median of $runs runs each, in turn"
    # shellcheck disable=SC2086
    ttr=$(median ${times[tr]})
    for name in "${names[@]}"; do
        # shellcheck disable=SC2086
        t=$(median ${times[$name]})
        awk -v n="$name" -v b="$bytes" -v t="$t" -v r="$ttr" \
            'BEGIN { printf "%-10s %7.3f s  %7.1f MB/s  %5.2f x tr\n", n, t, b / 1e6 / t, t / r }'
    done
    if command -v valgrind >/dev/null; then
        instructions "$(dataset 10 "$([ "$big" = "$plain" ] && echo plain)")"
    else
        echo "instructions per input byte: valgrind is not installed"
    fi
done
echo "load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
big=$notes
place "$big"
bytes=$(stat -c %s "$big")
echo

if command -v strace >/dev/null; then
    calls=$(cd "$data/run-notavero" && strace -f -c -o /dev/stdout "$prog" 2>/dev/null |
        awk '$NF == "total" { print $4 }')
    rm -f "$data/run-notavero/Notavero.txt"
    awk -v c="$calls" -v b="$bytes" 'BEGIN { printf "system calls: %d, %.1f per MB of input\n", c, c / (b / 1e6) }'
else
    echo "system calls: strace is not installed"
fi

place "$small"
read -r kib _ <<<"$(measure notavero)"
echo "peak memory, 1 MB input:  $kib KiB"

place "$huge"
before=$(fingerprint "$huge")
r=$(measure notavero)
read -r kib t <<<"$r"
in_size=$(stat -c %s "$huge")
[ "$(fingerprint "$huge")" = "$before" ] || { rm -f "$huge"; die "the input changed during the run"; }
awk -v kib="$kib" -v t="$t" -v i="$in_size" 'BEGIN {
    printf "peak memory, 1 GB input:  %d KiB  (%.2f s, %.1f MB/s)\n", kib, t, i / 1e6 / t
}'
rm -f "$data"/run-*/Partite.pgn
