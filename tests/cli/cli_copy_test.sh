#!/usr/bin/env bash
# quarvel-cli copy: the copy holds what the original holds, copying it again gives the same
# bytes, and a failed copy leaves the target as it was and nothing beside it.
set -u
cli="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cli" new "$dir/new.xls" || { echo "FAIL: new exited with $?"; exit 1; }
"$cli" copy "$dir/new.xls" "$dir/copy.xls" || fail "copy exited with $?"
"$cli" copy "$dir/copy.xls" "$dir/copy2.xls" || fail "copy of the copy exited with $?"
cmp -s "$dir/copy.xls" "$dir/copy2.xls" || fail "copying the copy gives other bytes"

# The model sees the same workbook in the original and in the copy; only the sheet offsets move
# (the copy writes the globals in its own order, without TABID and RECALCID).
strip='del(.sheets[].offset)'
"$cli" dump "$dir/new.xls" | jq "$strip" > "$dir/new.json" || fail "dump of the original"
"$cli" dump "$dir/copy.xls" | jq "$strip" > "$dir/copy.json" || fail "dump of the copy"
cmp -s "$dir/new.json" "$dir/copy.json" ||
  fail "the dumps differ: $(diff "$dir/new.json" "$dir/copy.json" | head -5)"

# Copying onto an existing file replaces it.
head -c 100000 /dev/urandom > "$dir/old.xls"
"$cli" copy "$dir/new.xls" "$dir/old.xls" || fail "copy onto an existing file exited with $?"
cmp -s "$dir/copy.xls" "$dir/old.xls" || fail "the replaced file differs from a fresh copy"

# Crystal Reports writes BIFF8 records into a stream named "BOOK": the copy keeps the name (and
# has no "Workbook" stream), and holds what the original holds.
corpus="$(cd "$(dirname "$0")/../data/xls-corpus" && pwd)"
"$cli" copy "$corpus/poi/BOOK_in_capitals.xls" "$dir/book.xls" || fail "BOOK stream: exit $?"
grep -qaP 'B\x00O\x00O\x00K\x00\x00\x00' "$dir/book.xls" || fail "BOOK stream: name not kept"
! grep -qaiP 'W\x00o\x00r\x00k\x00b\x00o\x00o\x00k\x00' "$dir/book.xls" ||
  fail "BOOK stream: the copy has a Workbook stream"
"$cli" dump "$corpus/poi/BOOK_in_capitals.xls" | jq "$strip" > "$dir/book-in.json"
"$cli" dump "$dir/book.xls" | jq "$strip" > "$dir/book-out.json" || fail "dump of the BOOK copy"
cmp -s "$dir/book-in.json" "$dir/book-out.json" ||
  fail "BOOK stream: the dumps differ: $(diff "$dir/book-in.json" "$dir/book-out.json" | head -5)"

# Failures: exit 1 with one message line naming the file and the reason; the target keeps its
# bytes. Refused inputs: a text file, an Excel 5.0/95 workbook (its BOF patched) and an
# encrypted one (a FILEPASS record in place of WRITEACCESS, the first record after the BOF's 20
# bytes and INTERFACEHDR's 6).
echo "keep me" > "$dir/target.xls"
echo "not a workbook" > "$dir/text.xls"
bof="$(grep -obUaP '\x09\x08\x10\x00\x00\x06' "$dir/new.xls" | head -1 | cut -d: -f1)"
cp "$dir/new.xls" "$dir/biff5.xls"
printf '\x00\x05' | dd of="$dir/biff5.xls" bs=1 seek=$((bof + 4)) conv=notrunc status=none
cp "$dir/new.xls" "$dir/encrypted.xls"
printf '\x2f\x00' | dd of="$dir/encrypted.xls" bs=1 seek=$((bof + 20 + 6)) conv=notrunc status=none
only='only Excel 97-2003 \(BIFF8\) workbooks can be read'
cases=(
  "no compound document|$dir/text.xls|$dir/target.xls|quarvel-cli: The file \"$dir/text.xls\" is not a workbook: it is not a compound document"
  "Excel 5.0/95|$dir/biff5.xls|$dir/target.xls|quarvel-cli: The file \"$dir/biff5.xls\" is an Excel 5\.0/95 workbook \(BIFF5\); $only"
  "encrypted|$dir/encrypted.xls|$dir/target.xls|quarvel-cli: The file \"$dir/encrypted.xls\" is password protected; only workbooks without a password can be read"
  "Excel 5.0/95 Book stream|$corpus/poi/testEXCEL_5.xls|$dir/target.xls|quarvel-cli: The file \"$corpus/poi/testEXCEL_5.xls\" is an Excel 5\.0/95 workbook \(BIFF5\); $only"
  "input is missing|$dir/missing.xls|$dir/target.xls|quarvel-cli: .*missing.xls.*"
  "target folder is missing|$dir/new.xls|$dir/nowhere/out.xls|quarvel-cli: .*nowhere.*"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name in out message <<< "$c"
  err="$("$cli" copy "$in" "$out" 2>&1 >/dev/null)"; rc=$?
  [ $rc -eq 1 ] || fail "$name: exit $rc"
  [[ "$err" =~ ^$message$ ]] || fail "$name: message '$err'"
done
[ "$(cat "$dir/target.xls")" = "keep me" ] || fail "a failed copy changed the target"
[ ! -e "$dir/nowhere" ] || fail "a failed copy made the missing folder"
left="$(ls -A "$dir" | grep -v -x -e new.xls -e copy.xls -e copy2.xls -e new.json -e copy.json \
        -e old.xls -e target.xls -e text.xls -e biff5.xls -e encrypted.xls -e book.xls \
        -e book-in.json -e book-out.json)"
[ -z "$left" ] || fail "left behind: $left"

# Usage errors exit with 2.
"$cli" copy "$dir/new.xls" >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "missing OUT: exit $rc"
"$cli" copy >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "missing IN and OUT: exit $rc"
"$cli" --help | grep -q "copy" || fail "--help does not list copy"

[ $failures -eq 0 ] && echo "ok"
exit $((failures > 0))
