#!/bin/bash
# Tries the README's way of reading a report back on a real one: the program
# run in an empty folder halts with run-time error 2, and addr2line on the
# reported location minus one names a line of conversion/conversion.cpp that
# holds a check.
# usage: tests/report_location_test.sh PROGRAM SOURCE_DIR
set -uo pipefail
program=$1
root=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL $*"; exit 1; }

report=$(cd "$scratch" && "$program" </dev/null 2>/dev/null | tr -d '\r'; exit "${PIPESTATUS[0]}")
status=$?
[ "$status" -eq 2 ] || fail "the program in an empty folder exited with $status, not 2: $report"
location=$(sed -nE '1s/^Runtime error 2 at (0x[0-9A-F]{8})$/\1/p' <<<"$report")
[ -n "$location" ] || fail "no location in the report's first line: $report"
[ "$(sed -n 2p <<<"$report")" = "  $location" ] || fail "the trace does not start with $location: $report"

line=$(addr2line -e "$program" 0x$(printf '%X' $((location - 1))))
number=$(sed -nE 's|^\./conversion/conversion\.cpp:([0-9]+)( .*)?$|\1|p' <<<"$line")
[ -n "$number" ] || fail "addr2line printed \"$line\", not a line of ./conversion/conversion.cpp"
source_line=$(sed -n "${number}p" "$root/conversion/conversion.cpp")
grep -q 'checkIo()' <<<"$source_line" || fail "line $number of conversion.cpp is no check: $source_line"
echo "ok: $location reads back to $line:$source_line"
