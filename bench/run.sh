#!/usr/bin/env bash
# Processor time (user + system) of notavero beside `tr KQRBN RDTAC` and a
# 64 KiB dd copy, taken in turn on two kinds of 100 MB game file: annotated
# games (prose comments with names, words, links and quoted moves; clock
# notes in the online games) and plain games without notes or comments.
# Then the instructions per input byte of notavero and tr (callgrind, 10 MB
# of each kind), the standard handles beside a named file, notavero's
# system calls per MB and its peak memory.
# usage: bench/run.sh [BUILD_DIR]    NOTAVERO=path measures another binary,
#                                     BEFORE=path times an earlier one beside it,
#                                     RUNS=n sets the runs per program (21),
#                                     OPTIONS="..." gives notavero (not BEFORE)
#                                     options, e.g. "--figurines"
# Prints figures only; it fails when a program fails, never on speed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${RUNS:-21}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(bench_generate_games bench_peak_memory)
[ -n "${NOTAVERO:-}" ] || targets+=(notavero)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

gen=$build/bench/bench_generate_games
peak=$build/bench/bench_peak_memory
prog=$(realpath "${NOTAVERO:-$build/notavero}")
data=$build/bench-data
names=(notavero tr dd)
read -r -a options <<<"${OPTIONS:-}"
# Two builds compared in the same rounds see the same load; in runs minutes
# apart on this shared machine the processor times moved by a quarter.
if [ -n "${BEFORE:-}" ]; then
    before=$(realpath "$BEFORE")
    names=(notavero before tr dd)
fi

die() { echo "run.sh: $*" >&2; exit 1; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# The timed runs read and write on tmpfs: on disk the kernel's write-back
# makes the wall time swing threefold and bills its work to whoever runs.
[ -d /dev/shm ] || die "no /dev/shm to run on"
scratch=$(mktemp -d /dev/shm/notavero-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$data"
for name in "${names[@]}"; do mkdir "$scratch/$name"; done

# Generated once, on disk; regenerated when the generator is rebuilt.
# A second argument "plain" asks for games without notes or comments.
dataset() {
    local f=$data/games-${2:-}${1}MB.pgn
    if [ ! -f "$f" ] || [ "$gen" -nt "$f" ]; then
        "$gen" "$1" "$f.tmp" ${2:+--no-comments} || die "generating $1 MB failed"
        mv "$f.tmp" "$f"
    fi
    echo "$f"
}

# Copies FILE to tmpfs once and links it into each program's folder as
# Partite.pgn.
place() {
    local name
    rm -f "$scratch/input.pgn" "$scratch"/*/Partite.pgn "$scratch"/*/Notavero.txt
    cp "$1" "$scratch/input.pgn"
    for name in "${names[@]}"; do ln "$scratch/input.pgn" "$scratch/$name/Partite.pgn"; done
}

# measure NAME -> "PEAK_KIB USER_S SYS_S"; removes the listing after, so
# that every run writes a new file as a first run does.
measure() {
    local dir=$scratch/$1 out
    case $1 in
    notavero) out=$("$peak" "$dir" "$prog" "${options[@]}" </dev/null) ;;
    before) out=$("$peak" "$dir" "$before" </dev/null) ;;
    tr) out=$("$peak" "$dir" /bin/sh -c 'exec tr KQRBN RDTAC <Partite.pgn >Notavero.txt' </dev/null) ;;
    dd) out=$("$peak" "$dir" dd if=Partite.pgn of=Notavero.txt bs=64K status=none </dev/null) ;;
    esac || die "$1 failed in $dir"
    [ -f "$dir/Notavero.txt" ] || die "$1 wrote no listing in $dir"
    rm -f "$dir/Notavero.txt"
    sed -n 's/.*peak_kib=\([0-9]*\) .*user_s=\([0-9.]*\) sys_s=\([0-9.]*\).*/\1 \2 \3/p' <<<"$out"
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

# Instructions counted by callgrind in the run of COMMAND; the command's
# own output goes to a file, so that only the count comes back.
collected() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$scratch/callgrind.log" "$@" \
        >"$scratch/output" || die "$1 failed under callgrind"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/callgrind.log"
    rm -f "$scratch/output" "$scratch/callgrind.log"
}

# Instructions per input byte of notavero (and the earlier build) and tr on
# FILE: a count that the other programs on the machine do not change.
instructions() {
    local bytes line name count
    bytes=$(stat -c %s "$1")
    place "$1"
    line="instructions per input byte (callgrind, $(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1e6 }') MB):"
    for name in "${names[@]}"; do
        case $name in
        notavero) count=$(cd "$scratch/notavero" && collected "$prog" "${options[@]}" </dev/null) ;;
        before) count=$(cd "$scratch/before" && collected "$before" </dev/null) ;;
        tr) count=$(collected tr KQRBN RDTAC <"$scratch/input.pgn") ;;
        *) continue ;;
        esac
        line+=$(awk -v n="$name" -v c="$count" -v b="$bytes" 'BEGIN { printf " %s %.2f,", n, c / b }')
    done
    rm -f "$scratch"/*/Notavero.txt
    echo "${line%,}"
}

# Times the three programs in turn, RUNS rounds, on FILE described by
# LABEL. The ratio to tr is the median of each round's own ratio: the runs
# of one round, a second apart, see the same load.
timings() {
    local file=$1 label=$2 bytes i name kib user sys load_before against_before=""
    declare -A cpu=() cpu_times=() user_times=() sys_times=() ratios=()
    bytes=$(stat -c %s "$file")
    place "$file"
    load_before=$(load)
    for ((i = 0; i < runs; i++)); do
        for name in "${names[@]}"; do
            read -r kib user sys <<<"$(measure "$name")"
            cpu[$name]=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
            cpu_times[$name]+="${cpu[$name]} "
            user_times[$name]+="$user "
            sys_times[$name]+="$sys "
        done
        for name in "${names[@]}"; do
            ratios[$name]+="$(awk -v c="${cpu[$name]}" -v t="${cpu[tr]}" 'BEGIN { print c / t }') "
        done
        [ -z "${before:-}" ] ||
            against_before+="$(awk -v c="${cpu[notavero]}" -v b="${cpu[before]}" 'BEGIN { print c / b }') "
    done
    echo
    echo "$label: $(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1e6 }') MB ($bytes bytes) on tmpfs, median of $runs runs each, in turn"
    echo "load (1, 5, 15 min): $load_before before, $(load) after"
    printf '%-10s %9s %8s %8s %7s\n' "" "user+sys" user sys "x tr"
    for name in "${names[@]}"; do
        # shellcheck disable=SC2086
        awk -v n="$name" -v c="$(median ${cpu_times[$name]})" -v u="$(median ${user_times[$name]})" \
            -v s="$(median ${sys_times[$name]})" -v r="$(median ${ratios[$name]})" \
            'BEGIN { printf "%-10s %7.3f s %6.3f s %6.3f s %7.2f\n", n, c, u, s, r }'
    done
    # shellcheck disable=SC2086
    [ -z "${before:-}" ] || awk -v r="$(median $against_before)" \
        'BEGIN { printf "notavero / before: %.2f (median of each round'"'"'s ratio)\n", r }'
}

notes=$(dataset 100)
plain=$(dataset 100 plain)
echo "program: $prog"
[ -z "${before:-}" ] || echo "before:  $before"
# HANDLES_ONLY=1 measures the standard handles alone.
if [ -z "${HANDLES_ONLY:-}" ]; then
    timings "$notes" "annotated games"
    if command -v valgrind >/dev/null; then
        instructions "$(dataset 10)"
    else
        echo "instructions per input byte: valgrind is not installed"
    fi
    timings "$plain" "games without notes or comments"
    if command -v valgrind >/dev/null; then
        instructions "$(dataset 10 plain)"
    else
        echo "instructions per input byte: valgrind is not installed"
    fi
    echo
fi

place "$notes"
if command -v strace >/dev/null; then
    calls=$(cd "$scratch/notavero" && strace -f -c -o /dev/stdout "$prog" "${options[@]}" 2>/dev/null |
        awk '$NF == "total" { print $4 }')
    rm -f "$scratch/notavero/Notavero.txt"
    awk -v c="$calls" -v b="$(stat -c %s "$notes")" \
        'BEGIN { printf "system calls: %d, %.1f per MB of input\n", c, c / (b / 1e6) }'
else
    echo "system calls: strace is not installed"
fi

# The listing through the standard handles beside a named file, in the same
# rounds: redirected from and to files, on pipes (the pipes' other ends are
# bash's, so only notavero's own time counts), and to /dev/null. Then a
# 2 MB listing shown in a terminal (script's pty) beside cat showing it.
handle_time() {
    local dir=$scratch/notavero in=$scratch/input.pgn out
    case $1 in
    named) out=$("$peak" "$dir" "$prog" "${options[@]}" "$in" -o "$dir/out.txt") ;;
    redirected) out=$("$peak" "$dir" /bin/sh -c 'exec "$0" - -o - <"$1" >"$2"' "$prog" "$in" "$dir/out.txt") ;;
    pipes) out=$("$peak" "$dir" /bin/sh -c 'exec "$0" - -o - <"$1" >"$2"' "$prog" \
        <(cat "$in") >(cat >"$dir/out.txt")) ;;
    null) out=$("$peak" "$dir" "$prog" "${options[@]}" "$in" -o /dev/null) ;;
    terminal) out=$("$peak" "$dir" script -qc "$(printf '%q ' "$prog" "$dir/small.pgn" -o -)" /dev/null) ;;
    cat) out=$("$peak" "$dir" script -qc "$(printf '%q ' cat "$dir/small.txt")" /dev/null) ;;
    esac || die "$1 failed"
    rm -f "$dir/out.txt"
    sed -n 's/.*user_s=\([0-9.]*\) sys_s=\([0-9.]*\).*/\1 \2/p' <<<"$out" | awk '{ print $1 + $2 }'
}

handles() {
    local i mode
    declare -A times=() ratios=()
    place "$notes"
    head -c 2000000 "$scratch/input.pgn" >"$scratch/notavero/small.pgn"
    "$prog" "$scratch/notavero/small.pgn" -o "$scratch/notavero/small.txt" || die "notavero failed"
    for ((i = 0; i < runs; i++)); do
        declare -A cpu=()
        for mode in named redirected pipes null terminal cat; do
            cpu[$mode]=$(handle_time "$mode" </dev/null)
            times[$mode]+="${cpu[$mode]} "
        done
        for mode in redirected pipes null; do
            ratios[$mode]+="$(awk -v c="${cpu[$mode]}" -v n="${cpu[named]}" 'BEGIN { print c / n }') "
        done
        ratios[terminal]+="$(awk -v c="${cpu[terminal]}" -v n="${cpu[cat]}" 'BEGIN { print c / n }') "
    done
    echo
    echo "standard handles: 100 MB of annotated games on tmpfs, median of $runs runs each, in turn"
    printf '%-34s %9s %10s\n' "" "user+sys" "x against"
    for mode in named redirected pipes null; do
        # shellcheck disable=SC2086
        awk -v m="$mode" -v c="$(median ${times[$mode]})" -v r="$(median ${ratios[$mode]:-1})" \
            'BEGIN { printf "%-34s %7.3f s %6.2f named\n", m, c, r }'
    done
    # shellcheck disable=SC2086
    awk -v c="$(median ${times[terminal]})" -v t="$(median ${times[cat]})" -v r="$(median ${ratios[terminal]})" \
        'BEGIN { printf "%-34s %7.3f s %6.2f cat (%.3f s)\n", "2 MB listing shown in a pty", c, r, t }'
    rm -f "$scratch/notavero/small.pgn" "$scratch/notavero/small.txt"
}
handles
[ -z "${HANDLES_ONLY:-}" ] || exit 0

place "$(dataset 1)"
read -r kib _ <<<"$(measure notavero)"
echo "peak memory, 1 MB input:  $kib KiB"

# A gigabyte would take two from memory on tmpfs; memory is the figure here,
# so this one run reads and writes on disk.
huge=$(dataset 1000)
rm -f "$scratch"/*/Partite.pgn "$scratch/input.pgn"
mkdir -p "$data/run-notavero"
ln -f "$huge" "$data/run-notavero/Partite.pgn" 2>/dev/null || cp "$huge" "$data/run-notavero/Partite.pgn"
out=$("$peak" "$data/run-notavero" "$prog" "${options[@]}" </dev/null) || die "notavero failed on 1 GB"
rm -f "$data/run-notavero/Notavero.txt" "$data/run-notavero/Partite.pgn"
sed -n 's/.*peak_kib=\([0-9]*\) .*user_s=\([0-9.]*\) sys_s=\([0-9.]*\).*/\1 \2 \3/p' <<<"$out" |
    awk -v l="$(load)" '{ printf "peak memory, 1 GB input:  %d KiB  (user+sys %.2f s, on disk, load %s)\n", $1, $2 + $3, l }'
