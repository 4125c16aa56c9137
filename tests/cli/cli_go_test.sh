#!/usr/bin/env bash
# quarvel-cli go against quarvel-cli serve-demo: the workbook named after link, dates and term
# holds the CSV's lines from the second on and fields from the second on (read by xlrd); a second
# run appends a sheet; a dead server gives exit 3 with a workbook all the same.
set -u
cli="$1"
dir="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2> /dev/null; wait "$server" 2> /dev/null; fi
  rm -rf "$dir"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
py=/usr/bin/python3

"$cli" serve-demo > "$dir/server.out" 2>&1 &
server=$!
url=""
for _ in $(seq 100); do
  url="$(sed -n '1s#^listening on \(http://127\.0\.0\.1:[0-9]*/\)$#\1#p' "$dir/server.out")"
  [ -n "$url" ] && break
  sleep 0.05
done
[ -n "$url" ] || { echo "FAIL: serve-demo did not start: $(cat "$dir/server.out")"; exit 1; }

mkdir "$dir/work"
cd "$dir/work" || exit 1
printf 'Station A|%sseries/station-a?range=#DATE&term=#TERM\r\nStation B|%sseries/station-b?range=#DATE&term=#TERM\r\nDead|http://127.0.0.1:1/series/x?range=#DATE\r\nBad range|%sseries/x?range=20180230-20180301&term=#TERM\r\nNowhere|%sother/x\r\n' \
  "$url" "$url" "$url" "$url" > links.ini
book="Station A_20180608-20180610_1h.xls"

# go NAME ARGS...: stdout to NAME.out, stderr to NAME.err, exit code echoed.
go() {
  local name="$1"
  shift
  "$cli" go "$@" > "$dir/$name.out" 2> "$dir/$name.err"
  echo $?
}

rc="$(go first --link "Station A" --from 2018-06-08 --to 2018-06-10 --term 1h)"
[ "$rc" = 0 ] || fail "first go: exit $rc ($(cat "$dir/first.err"))"
[ "$(cat "$dir/first.out")" = "$dir/work/$book" ] ||
  [ "$(cat "$dir/first.out")" = "$(realpath "$dir/work")/$book" ] ||
  fail "printed path: $(cat "$dir/first.out")"
[ -s "$dir/first.err" ] && fail "first go wrote to stderr: $(cat "$dir/first.err")"
[ -f "$book" ] || fail "no workbook '$book' in $(ls)"
[ "$(head -c 9 data.tmp)" = Timestamp ] || fail "data.tmp: $(head -c 200 data.tmp)"
[ "$(wc -l < data.tmp)" = 73 ] || fail "data.tmp has $(wc -l < data.tmp) lines, expected 73"

# check_sheets SHEETS: the workbook has that many sheets, each holding data.tmp from line 2 and
# field 2 on, as numbers.
check_sheets() {
  "$py" - "$book" data.tmp "$1" << 'PY' || fail "xlrd check ($1 sheets)"
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
expected = [line.split(",")[1:] for line in open(sys.argv[2]).read().splitlines()[1:]]
want_sheets = int(sys.argv[3])
if book.nsheets != want_sheets:
    sys.exit(f"{book.nsheets} sheets, expected {want_sheets}")
for sheet in book.sheets():
    got = [[sheet.cell(r, c) for c in range(sheet.ncols)] for r in range(sheet.nrows)]
    if len(got) != len(expected):
        sys.exit(f"{sheet.name}: {len(got)} rows, expected {len(expected)}")
    for r, (row, want) in enumerate(zip(got, expected)):
        if len(row) != len(want):
            sys.exit(f"{sheet.name} row {r}: {len(row)} cells, expected {len(want)}")
        for cell, text in zip(row, want):
            if cell.ctype != xlrd.XL_CELL_NUMBER or abs(cell.value - float(text)) > 1e-9:
                sys.exit(f"{sheet.name} row {r}: {cell!r}, expected the number {text}")
PY
}
check_sheets 1

rc="$(go second --link "Station A" --from 2018-06-08 --to 2018-06-10 --term 1h)"
[ "$rc" = 0 ] || fail "second go: exit $rc ($(cat "$dir/second.err"))"
check_sheets 2

rc="$(go dead --link "Dead" --from 2018-06-08 --to 2018-06-10 --term 24h)"
[ "$rc" = 3 ] || fail "dead server: exit $rc, expected 3"
[ "$(wc -l < "$dir/dead.err")" = 1 ] && grep -q '^quarvel-cli: download failed: ' "$dir/dead.err" ||
  fail "dead server stderr: $(cat "$dir/dead.err")"
[ -f "Dead_20180608-20180610_24h.xls" ] || fail "dead server: no workbook"
[ -s data.tmp ] && fail "dead server: data.tmp is not empty"

# Error answers are data: the server's 400 and 404 texts land in data.tmp.
rc="$(go badrange --link "Bad range" --from 2018-06-08 --to 2018-06-10 --term 1h)"
[ "$rc" = 0 ] || fail "bad range: exit $rc ($(cat "$dir/badrange.err"))"
grep -q '^bad range or term' data.tmp || fail "bad range: data.tmp $(head -c 200 data.tmp)"
rc="$(go nowhere --link "Nowhere" --from 2018-06-08 --to 2018-06-10 --term 1h)"
[ "$rc" = 0 ] || fail "unknown path: exit $rc ($(cat "$dir/nowhere.err"))"
[ "$(cat data.tmp)" = "not found" ] || fail "unknown path: data.tmp $(head -c 200 data.tmp)"

# Errors before any download: exit 1, nothing written.
books_before="$(ls ./*.xls)"
for args in "--link Nobody --from 2018-06-08 --to 2018-06-10 --term 1h" \
  "--link Dead --from 2018-02-30 --to 2018-06-10 --term 1h" \
  "--link Dead --from 2018-06-08 --to 2018-06-10 --term 3h" \
  "--link Dead --links missing.ini --from 2018-06-08 --to 2018-06-10 --term 1h"; do
  # shellcheck disable=SC2086 # the arguments are split at blanks on purpose
  "$cli" go $args > /dev/null 2> "$dir/bad.err"
  rc=$?
  [ "$rc" = 1 ] || fail "go $args: exit $rc, expected 1"
  grep -q '^quarvel-cli: ' "$dir/bad.err" || fail "go $args: stderr $(cat "$dir/bad.err")"
done
[ "$(ls ./*.xls)" = "$books_before" ] || fail "a failed go wrote a workbook: $(ls)"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "cli go: all checks passed"
