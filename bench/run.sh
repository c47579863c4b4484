#!/usr/bin/env bash
# Throughput of notavero against the floor program, and notavero's peak memory.
# usage: bench/run.sh [BUILD_DIR]     (NOTAVERO=path measures another binary)
# Prints figures only; it fails when a program fails, never on speed.
set -euo pipefail

build=${1:-build}
runs=5
targets=(bench_generate_games bench_floor bench_peak_memory)
[ -n "${NOTAVERO:-}" ] || targets+=(notavero)
cmake --build "$build" --target "${targets[@]}" >/dev/null

gen=$build/bench/bench_generate_games
floor=$(realpath "$build/bench/bench_floor")
peak=$build/bench/bench_peak_memory
prog=$(realpath "${NOTAVERO:-$build/notavero}")
data=$build/bench-data
mkdir -p "$data/run-notavero" "$data/run-floor"

die() { echo "run.sh: $*" >&2; exit 1; }
# A listing left behind would fill the disk over many runs.
trap 'rm -f "$data"/run-*/Notavero.txt' EXIT

# Generated once; regenerated when the generator is rebuilt.
dataset() {
    local f=$data/games-${1}MB.pgn start
    if [ ! -f "$f" ] || [ "$gen" -nt "$f" ]; then
        start=$(date +%s.%N)
        "$gen" "$1" "$f.tmp" || die "generating $1 MB failed"
        mv "$f.tmp" "$f"
        echo "generated $1 MB in $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s" >&2
    fi
    echo "$f"
}

# Puts FILE in each scratch folder as Partite.pgn (a hardlink, else a copy).
place() {
    local d
    for d in "$data/run-notavero" "$data/run-floor"; do
        rm -f "$d/Partite.pgn" "$d/Notavero.txt"
        ln "$1" "$d/Partite.pgn" 2>/dev/null || cp "$1" "$d/Partite.pgn"
    done
}

# measure DIR PROGRAM -> "PEAK_KIB WALL_S"; leaves the listing for the caller.
measure() {
    local out
    out=$("$peak" "$1" "$2" </dev/null) || die "$2 failed in $1"
    [ -f "$1/Notavero.txt" ] || die "$2 wrote no listing in $1"
    sed -n 's/.*peak_kib=\([0-9]*\) wall_s=\([0-9.]*\).*/\1 \2/p' <<<"$out" | tail -n 1
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

# A listing program that wrote into its input would spoil the cache.
fingerprint() { stat -c '%s %Y' "$1"; }

big=$(dataset 100)
small=$(dataset 1)
huge=$(dataset 1000)

place "$big"
before=$(fingerprint "$big")
bytes=$(stat -c %s "$big")
cat "$big" >/dev/null
prog_times=() floor_times=()
for ((i = 0; i < runs; i++)); do
    r=$(measure "$data/run-notavero" "$prog")
    prog_times+=("${r#* }")
    rm -f "$data/run-notavero/Notavero.txt"
    r=$(measure "$data/run-floor" "$floor")
    floor_times+=("${r#* }")
    rm -f "$data/run-floor/Notavero.txt"
done
[ "$(fingerprint "$big")" = "$before" ] || { rm -f "$big"; die "the input changed during the runs"; }
tp=$(median "${prog_times[@]}")
tf=$(median "${floor_times[@]}")
awk -v b="$bytes" -v tp="$tp" -v tf="$tf" -v n="$runs" -v p="$prog" 'BEGIN {
    printf "program: %s\n", p
    printf "100 MB input (%d bytes), median of %d runs each\n", b, n
    printf "notavero  %8.3f s  %8.1f MB/s\n", tp, b / 1e6 / tp
    printf "floor     %8.3f s  %8.1f MB/s\n", tf, b / 1e6 / tf
    printf "time ratio notavero/floor  %.2f\n", tp / tf
}'

place "$small"
r=$(measure "$data/run-notavero" "$prog")
read -r kib t <<<"$r"
rm -f "$data/run-notavero/Notavero.txt"
echo "peak memory, 1 MB input:  $kib KiB"

place "$huge"
before=$(fingerprint "$huge")
r=$(measure "$data/run-notavero" "$prog")
read -r kib t <<<"$r"
in_size=$(stat -c %s "$huge")
out_size=$(stat -c %s "$data/run-notavero/Notavero.txt")
rm -f "$data/run-notavero/Notavero.txt"
[ "$(fingerprint "$huge")" = "$before" ] || { rm -f "$huge"; die "the input changed during the run"; }
awk -v kib="$kib" -v t="$t" -v i="$in_size" -v o="$out_size" 'BEGIN {
    printf "peak memory, 1 GB input:  %d KiB  (%.2f s, %.1f MB/s, listing %.1f%% of input)\n", kib, t, i / 1e6 / t, 100 * o / i
    # Notes inside the moves get line ends of their own: the listing grows.
    exit (o < 0.9 * i || o > 1.3 * i) ? 1 : 0
}' || die "1 GB listing is $out_size bytes for $in_size bytes of input"
rm -f "$data"/run-*/Partite.pgn
