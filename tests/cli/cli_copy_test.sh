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

# Failures: exit 1 with one message line; the target keeps its bytes.
echo "keep me" > "$dir/target.xls"
echo "not a workbook" > "$dir/text.xls"
cases=(
  "no compound document|$dir/text.xls|$dir/target.xls|quarvel-cli: The file \"\" is invalid"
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
        -e old.xls -e target.xls -e text.xls)"
[ -z "$left" ] || fail "left behind: $left"

# Usage errors exit with 2.
"$cli" copy "$dir/new.xls" >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "missing OUT: exit $rc"
"$cli" copy >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "missing IN and OUT: exit $rc"
"$cli" --help | grep -q "copy" || fail "--help does not list copy"

[ $failures -eq 0 ] && echo "ok"
exit $((failures > 0))
