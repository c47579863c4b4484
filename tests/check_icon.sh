#!/bin/sh
# Checks that a built Windows executable carries the Notavero icon group.
# Usage: tests/check_icon.sh path/to/notavero.exe   (needs icoutils)
set -u

exe=${1:-}
if [ -z "$exe" ] || [ ! -f "$exe" ]; then
    echo "FAIL usage: $0 EXE (got '${exe}')"
    exit 2
fi
for tool in wrestool icotool od; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL $tool not found (install icoutils)"
        exit 2
    fi
done

tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
status=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; status=1; }

wrestool -l "$exe" >"$tmp/list" 2>"$tmp/err"
if grep -q -- '--type=14 --name=500 ' "$tmp/list"; then
    pass "icon group 500 present"
else
    fail "icon group 500 missing ($(head -c 200 "$tmp/err"))"
    exit 1
fi

wrestool -x -t14 -n500 "$exe" >"$tmp/group.ico" 2>/dev/null
icotool -l "$tmp/group.ico" >"$tmp/sizes" 2>&1
for size in 256 128 96 72 64 48 32 24 16; do
    if grep -q -- "--width=$size --height=$size --bit-depth=32 " "$tmp/sizes"; then
        pass "${size}x${size} 32-bit image"
    else
        fail "${size}x${size} 32-bit image missing"
    fi
done
count=$(grep -c -- '--icon ' "$tmp/sizes")
if [ "$count" -eq 9 ]; then
    pass "9 images in group"
else
    fail "$count images in group, expected 9"
fi

# The raw group is a 6-byte header then 14-byte entries; width byte 0 means
# 256, and the last two bytes of an entry are the id of its RT_ICON resource.
wrestool -x --raw -t14 -n500 "$exe" >"$tmp/group.raw" 2>/dev/null
n=$(od -An -tu2 -j4 -N2 "$tmp/group.raw" | tr -d ' ')
id=
i=0
while [ "$i" -lt "${n:-0}" ]; do
    off=$((6 + 14 * i))
    w=$(od -An -tu1 -j"$off" -N1 "$tmp/group.raw" | tr -d ' ')
    if [ "$w" = 0 ]; then
        id=$(od -An -tu2 -j$((off + 12)) -N2 "$tmp/group.raw" | tr -d ' ')
        break
    fi
    i=$((i + 1))
done
if [ -z "$id" ]; then
    fail "no 256-px entry in raw group"
else
    sig=$(wrestool -x --raw -t3 -n"$id" "$exe" 2>/dev/null | od -An -tx1 -N8 | tr -d ' \n')
    if [ "$sig" = 89504e470d0a1a0a ]; then
        pass "256-px image (icon $id) is PNG"
    else
        fail "256-px image (icon $id) is not PNG (starts '$sig')"
    fi
fi

exit $status
