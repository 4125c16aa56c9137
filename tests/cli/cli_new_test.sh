#!/usr/bin/env bash
# quarvel-cli new: writes a complete file, replaces an old one, and leaves nothing behind on
# failure; usage errors exit with 2.
set -u
cli="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cli" new "$dir/a.xls" || fail "new exited with $?"
[ "$(stat -c %s "$dir/a.xls")" -eq 14336 ] || fail "size $(stat -c %s "$dir/a.xls")"
[ "$(head -c 8 "$dir/a.xls" | od -An -tx1 | tr -d ' ')" = d0cf11e0a1b11ae1 ] || fail "signature"

echo "old contents" > "$dir/b.xls"
"$cli" new "$dir/b.xls" || fail "overwrite exited with $?"
cmp -s "$dir/a.xls" "$dir/b.xls" || fail "overwritten file differs from a fresh one"

err="$("$cli" new "$dir/missing/c.xls" 2>&1)"; rc=$?
[ $rc -eq 1 ] || fail "missing folder: exit $rc"
case "$err" in "quarvel-cli: "*) ;; *) fail "message: $err" ;; esac

[ -z "$(ls -A "$dir" | grep -v -e '^a.xls$' -e '^b.xls$')" ] || fail "left behind: $(ls -A "$dir")"

"$cli" >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "no subcommand: exit $rc"
"$cli" new >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "missing OUT: exit $rc"
"$cli" --help | grep -q "new" || fail "--help does not list new"
echo "ok"
