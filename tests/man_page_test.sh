#!/bin/bash
# Checks that the manual page renders without a warning, and that its
# exit-status table, the README's and the Windows README.txt's list exactly
# the run-time error numbers the program's own tables can produce.
# usage: tests/man_page_test.sh [SOURCE_DIR]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
page=$root/resources/notavero.1
failed=0
fail() { echo "FAIL $*"; failed=1; }

warnings=$(groff -ww -mandoc -z "$page" 2>&1) || fail "groff could not read $page"
[ -z "$warnings" ] || fail "groff warns about $page: $warnings"

# One number per line, sorted; "102, 103" yields two.
numbers() { grep -oE '[0-9]+' | sort -nu; }
# Strips // comments so that numbers in them are not counted.
code() { sed 's://.*$::' "$@"; }
# The number after "=" in a constant's definition.
after_equals() { sed -E 's/.*= *([0-9]+);.*/\1/'; }

# The tag of each .TP entry under EXIT STATUS.
man_numbers=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH [^E]/p' "$page" |
    awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' | sed 's/^\.B //' | numbers)
# The first column of the table rows under "Run-time errors".
readme_numbers=$(sed -n '/^## Run-time errors/,/^## [^R]/p' "$root/README.md" |
    grep -E '^\| [0-9]' | cut -d'|' -f2 | numbers)
# The table rows of the Windows README.txt: "  102, 103   meaning".
windows_numbers=$(grep -E '^  [0-9]+(, [0-9]+)*(  |$)' "$root/resources/README.txt" |
    sed -E 's/^  ([0-9, ]*[0-9]).*/\1/' | numbers)

# The numbers in the program's tables: the errno table and its default, the
# numbers the streams record, and the processor-fault rows and constants.
errno_numbers=$(code "$root"/streams/*.cpp | grep -oE '\{E[A-Z0-9]+, *[0-9]+\}' |
    sed -E 's/.*, *([0-9]+)\}/\1/'; code "$root"/streams/*.cpp |
    grep -E 'otherErrnoError *=' | after_equals)
stream_numbers=$(code "$root"/streams/text_stream.cpp |
    grep -E 'pendingIoError *=|mayWrite\(' | grep -oE '\b[0-9]{3}\b')
fault_numbers=$(code "$root"/process/*.cpp | grep -E '^ *\{(SIG|EXCEPTION_)[A-Z_]+,' | numbers;
    code "$root"/process/*.cpp | grep -E 'constexpr uint(8|16)_t [a-zA-Z]+Error *= *[0-9]+;' | after_equals)
[ -n "$errno_numbers" ] || fail "no errno table found in streams/"
[ -n "$stream_numbers" ] || fail "no stream error numbers found in streams/text_stream.cpp"
[ -n "$fault_numbers" ] || fail "no fault rows found in process/"
program_numbers=$(printf '%s\n' $errno_numbers $stream_numbers $fault_numbers | numbers)

grep -qx 0 <<<"$man_numbers" || fail "the manual page's exit-status table has no 0"
# 64, a wrong command line, is the program's own status, not a run-time error.
usage_status=$(code "$root"/process/messages.h | grep -E 'usageErrorStatus *=' | after_equals)
[ "$usage_status" = 64 ] || fail "process/messages.h gives no usage status 64"
grep -qx 64 <<<"$man_numbers" || fail "the manual page's exit-status table has no 64"
grep -qx 64 <<<"$program_numbers" && fail "64 is also a run-time error number"
man_errors=$(grep -vxE '0|64' <<<"$man_numbers")
compare() {
    local name=$1 have=$2
    if [ "$have" != "$program_numbers" ]; then
        fail "$name names other numbers than the program:"
        diff <(echo "$program_numbers") <(echo "$have") | grep -E '^[<>]' |
            sed -e 's/^</  missing:/' -e 's/^>/  not in the program:/'
    fi
}
compare "the manual page" "$man_errors"
compare "README.md" "$readme_numbers"
compare "resources/README.txt" "$windows_numbers"

[ "$failed" -eq 0 ] && echo "ok: $(echo $program_numbers | wc -w) error numbers agree"
exit "$failed"
