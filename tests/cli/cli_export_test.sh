#!/usr/bin/env bash
# quarvel-cli export: CSV files into a new workbook, into an existing one (a sheet appended, or a
# named sheet refilled), replaced with --overwrite always, one sheet per file, texts read in the
# data's locale, and the failures, which must leave an existing workbook byte for byte as it was.
set -u
cli="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# export NAME ARGS...: must succeed; the workbook's dump goes to $dir/NAME.json.
export_ok() {
  local name="$1" out="$2"
  shift 2
  "$cli" export "$@" "$out" 2> "$dir/$name.err" || fail "$name: exit $? ($(cat "$dir/$name.err"))"
  "$cli" dump "$out" > "$dir/$name.json" || fail "$name: dump failed"
}
# check NAME JQ-FILTER: the filter must yield true for $dir/NAME.json.
check() {
  [ "$(jq -e "$2" "$dir/$1.json" 2>&1)" = true ] ||
    fail "$1: $2 is not true for $(jq -c '[.sheets[] | {name, cells: .cells[0:6]}]' \
      "$dir/$1.json" 2>&1 | head -c 800)"
}
# expect_error NAME STATUS MESSAGE-PART ARGS...: exit status and a stderr line holding the part.
expect_error() {
  local name="$1" status="$2" part="$3"
  shift 3
  "$cli" export "$@" > /dev/null 2> "$dir/$name.err"
  local rc=$?
  [ "$rc" = "$status" ] || fail "$name: exit $rc, expected $status"
  grep -qF -- "$part" "$dir/$name.err" || fail "$name: stderr $(cat "$dir/$name.err")"
}
# no_leftovers: nothing in the output folder but the listed files.
only_files() {
  local got
  got="$(cd "$dir/out" && ls -A | tr '\n' ' ')"
  [ "$got" = "$* " ] || fail "files in the output folder: '$got', expected '$* '"
}
mkdir "$dir/out"

printf 'Name,Value,When,Share\nalpha,12.5,2018-06-07 10:15,50%%\nbeta,TRUE,x,1e5\n' \
  > "$dir/data.csv"
printf 'a;b\n1;2\n' > "$dir/semi.csv"
printf 'k,v\nf,=SUM(1,\n' > "$dir/bad.csv"

# The whole table by default: the header line is row 1 and keeps the fixed row's bold font.
export_ok whole "$dir/out/book.xls" "$dir/data.csv"
check whole '[.sheets[].name] == ["Sheet1"]'
check whole '[.sheets[0].cells[] | select(.ref == "A1" or .ref == "B2" or .ref == "B3")
              | [.ref, .type, .value]] == [["A1","string","Name"],["B2","number",12.5],
                                           ["B3","boolean",true]]'
check whole '.sheets[0].cells[] | select(.ref == "D2") | .value == 0.5'
check whole '. as $d | ($d.sheets[0].cells[] | select(.ref == "A1") | .xf) as $x
             | $d.fonts[] | select(.index == $d.xfs[$x].font) | .bold and .name == "Tahoma"
             and .size20 == 165'
check whole '. as $d | ($d.sheets[0].cells[] | select(.ref == "A2") | .xf) as $x
             | $d.fonts[] | select(.index == $d.xfs[$x].font) | .bold | not'
check whole '[.sheets[0].rows[].height] == [300,300,300]'
# The window's grid has at least 5 columns: the fifth holds blank cells.
check whole '[.sheets[0].cells[] | select(.ref == "E3") | .type] == ["blank"]'
check whole '[.sheets[0].cells[].ref] | contains(["F1"]) or contains(["A4"]) | not'
only_files book.xls

# As the window does: from grid row 1 and column 1.
export_ok window "$dir/out/window.xls" --grid-start-row 1 --grid-start-col 1 "$dir/data.csv"
check window '[.sheets[0].cells[] | select(.ref == "A1") | .value] == [12.5]'
check window '[.sheets[0].cells[].ref] | contains(["D2"]) and (contains(["E1"]) | not)'

# An existing workbook: a sheet is appended, named as the workbook names new sheets; sheet 1
# stays the one shown.
export_ok append "$dir/out/book.xls" --delimiter auto "$dir/semi.csv"
check append '(.sheets | length) == 2 and .sheets[0].name == "Sheet1"'
check append '.sheets[0].window.selected and (.sheets[1].window.selected | not)'
check append '[.sheets[1].cells[] | select(.ref == "B2") | .value] == [2]'
check append '[.sheets[0].cells[] | select(.ref == "A1") | .value] == ["Name"]'

# A named sheet, in any case, is emptied and refilled; the other sheets stay.
second="$(jq -r '.sheets[1].name' "$dir/append.json")"
export_ok named "$dir/out/book.xls" --sheet "${second^^}" "$dir/data.csv"
check named "[.sheets[].name] == [\"Sheet1\",\"${second^^}\"]"
check named '[.sheets[1].cells[] | select(.ref == "A1") | .value] == ["Name"]'
check named '[.sheets[1].cells[].ref] | contains(["D3"])'

# --overwrite always: a new workbook replaces the old one.
export_ok always "$dir/out/book.xls" --overwrite always --delimiter ';' "$dir/semi.csv"
check always '[.sheets[].name] == ["Sheet1"]'
check always '[.sheets[0].cells[] | select(.ref == "A1") | .value] == ["a"]'
only_files book.xls window.xls

# Several files: one sheet each, named after the file.
cp "$dir/data.csv" "$dir/Sheet2.csv"
export_ok several "$dir/out/several.xls" "$dir/Sheet2.csv" "$dir/data.csv"
check several '[.sheets[].name] == ["Sheet2","data"]'
check several '[.sheets[0].cells[] | select(.ref == "A2") | .value] == ["alpha"]'
# Files of the same name in different folders get numbered sheet names, whatever the case.
mkdir -p "$dir/a" "$dir/b"
cp "$dir/data.csv" "$dir/a/mtcars.csv"
cp "$dir/semi.csv" "$dir/b/mtcars.csv"
cp "$dir/data.csv" "$dir/b/MTCARS.csv"
export_ok samename "$dir/out/samename.xls" "$dir/a/mtcars.csv" "$dir/b/mtcars.csv" \
  "$dir/b/MTCARS.csv"
check samename '[.sheets[].name] == ["mtcars","mtcars (2)","MTCARS (3)"]'
check samename '[.sheets[1].cells[] | select(.ref == "A1") | .value] == ["a;b"]'
# A sheet name that the workbook must clean ("/" is not allowed) is found again next time.
export_ok cleaned1 "$dir/out/cleaned.xls" --sheet "a/b" "$dir/data.csv"
export_ok cleaned2 "$dir/out/cleaned.xls" --sheet "a/b" "$dir/semi.csv"
check cleaned2 '[.sheets[].name] == ["a_b"]'
check cleaned2 '[.sheets[0].cells[] | select(.ref == "A2") | .value] == ["1;2"]'
rm "$dir/out/samename.xls" "$dir/out/cleaned.xls"

# --data-locale: the data's own convention reads the texts, the user's locale gives the number
# formats written. A German user with data written with decimal points, and the other way round;
# without the option the user's convention reads as before.
printf 'When,Value,Grouped,Other\n2018-06-08 00:15,7.3,"1,234.5",56.6447\n' > "$dir/dots.csv"
printf 'When,Value,Grouped,Other\n08.06.2018 22:15,"7,3",1.234,"56,6447"\n' > "$dir/commas.csv"
date_format='. as $d | (.sheets[0].cells[] | select(.ref == "A2") | .xf) as $x | $d.xfs[$x].format'
# The minute of A2's serial value, and the values of row 2's other cells.
minute='.sheets[0].cells[] | select(.ref == "A2") | .value * 1440 | round'
values='[.sheets[0].cells[] | select(.ref | IN("B2", "C2", "D2")) | .value]'
LC_ALL=de_DE.UTF-8 export_ok de_en "$dir/out/locale.xls" --overwrite always --data-locale en-US \
  "$dir/dots.csv"
check de_en "$values == [7.3, 1234.5, 56.6447]"
check de_en "($minute) == 43259 * 1440 + 15 and ($date_format) == \"dd.mm.yyyy hh:mm\""
LC_ALL=de_DE.UTF-8 export_ok de_none "$dir/out/locale.xls" --overwrite always "$dir/dots.csv"
check de_none "$values == [73, \"1,234.5\", \"56.6447\"]"
check de_none "($minute) == 43259 * 1440 + 15 and ($date_format) == \"dd.mm.yyyy hh:mm\""
# German data for a German user: decimal commas, grouping dots, ";" between the fields.
printf 'When;Value;Grouped;Other\n08.06.2018 00:15;7,3;1.234,5;56,6447\n' > "$dir/german.csv"
LC_ALL=de_DE.UTF-8 export_ok de_de "$dir/out/locale.xls" --overwrite always --delimiter ';' \
  "$dir/german.csv"
check de_de "$values == [7.3, 1234.5, 56.6447]"
check de_de "($minute) == 43259 * 1440 + 15 and ($date_format) == \"dd.mm.yyyy hh:mm\""
LC_ALL=en_US.UTF-8 export_ok en_de "$dir/out/locale.xls" --overwrite always \
  --data-locale de_DE.UTF-8 "$dir/commas.csv"
check en_de "$values == [7.3, 1234, 56.6447]"
check en_de "($minute) == 43259 * 1440 + 22 * 60 + 15 and
             ($date_format) == \"M/d/yyyy h:mm AM/PM\""
rm -f "$dir/out/locale.xls"

# Failures leave the existing workbook as it was and no temporary file. A refused formula names
# its cell and the CSV file it came from; a sheet appended to book.xls (one sheet again) gets the
# name the first one appended got.
cp "$dir/out/book.xls" "$dir/before.xls"
sum_message='Unexpected end of formula: "=SUM(1"'
expect_error formula 1 "quarvel-cli: $second!B2 (from \"$dir/bad.csv\"): $sum_message" \
  "$dir/bad.csv" "$dir/out/book.xls"
expect_error formula_always 1 "quarvel-cli: Sheet1!B2 (from \"$dir/bad.csv\"): $sum_message" \
  --overwrite always "$dir/bad.csv" "$dir/out/book.xls"
printf 'Name,Value\ntotal,12\n"== total ==",3\n' > "$dir/total.csv"
expect_error total 1 "quarvel-cli: 'my data'!A3 (from \"$dir/total.csv\"): Unexpected char \"=\" at pos 2 on formula: \"== total ==\"" \
  --sheet 'my data' "$dir/total.csv" "$dir/out/book.xls"
# A table longer than a sheet goes on on a further sheet with the header again, and says so; a
# table wider than a sheet names the limit and the CSV file.
seq 65537 > "$dir/long.csv"
"$cli" export --grid-start-row 0 "$dir/long.csv" "$dir/long.xls" > "$dir/rows.out" 2>&1 ||
  fail "rows: exit $? ($(cat "$dir/rows.out"))"
[ "$(cat "$dir/rows.out")" = "long.xls: 2 sheets, 65,536 rows" ] || fail "rows: $(cat "$dir/rows.out")"
"$cli" dump "$dir/long.xls" > "$dir/rows.json" || fail "rows: dump failed"
check rows '[.sheets[].name] == ["Sheet1", "Sheet1 (2)"] and
            [.sheets[1].cells[] | select(.ref | test("^A")) | [.ref, .value]]
            == [["A1", 1], ["A2", 65537]]'
rm "$dir/long.xls"
seq -s, 257 > "$dir/wide.csv"
expect_error columns 1 "quarvel-cli: Line 1 of \"$dir/wide.csv\" has more than 256 fields; an .xls sheet holds at most 256 columns" \
  --grid-start-col 0 "$dir/wide.csv" "$dir/out/book.xls"
# Exporting onto a file that is no workbook the engine reads names that file and what it is: a
# text file, an Excel 5.0/95 workbook (its BOF patched) and an encrypted one (a FILEPASS record
# in place of WRITEACCESS, after the BOF's 20 bytes and INTERFACEHDR's 6).
echo "not a workbook" > "$dir/out/text.xls"
bof="$(grep -obUaP '\x09\x08\x10\x00\x00\x06' "$dir/before.xls" | head -1 | cut -d: -f1)"
cp "$dir/before.xls" "$dir/out/biff5.xls"
printf '\x00\x05' | dd of="$dir/out/biff5.xls" bs=1 seek=$((bof + 4)) conv=notrunc status=none
cp "$dir/before.xls" "$dir/out/encrypted.xls"
printf '\x2f\x00' | dd of="$dir/out/encrypted.xls" bs=1 seek=$((bof + 26)) conv=notrunc \
  status=none
for f in text biff5 encrypted; do cp "$dir/out/$f.xls" "$dir/$f-before.xls"; done
expect_error onto_text 1 "quarvel-cli: The file \"$dir/out/text.xls\" is not a workbook: it is not a compound document" \
  "$dir/data.csv" "$dir/out/text.xls"
expect_error onto_biff5 1 "quarvel-cli: The file \"$dir/out/biff5.xls\" is an Excel 5.0/95 workbook (BIFF5); only Excel 97-2003 (BIFF8) workbooks can be read" \
  "$dir/data.csv" "$dir/out/biff5.xls"
expect_error onto_encrypted 1 "quarvel-cli: The file \"$dir/out/encrypted.xls\" is password protected; only workbooks without a password can be read" \
  "$dir/data.csv" "$dir/out/encrypted.xls"
for f in text biff5 encrypted; do
  cmp -s "$dir/$f-before.xls" "$dir/out/$f.xls" || fail "a failed export changed $f.xls"
  rm "$dir/out/$f.xls"
done
expect_error missing 1 'quarvel-cli: ' "$dir/none.csv" "$dir/out/book.xls"
expect_error delimiter 2 'Invalid delimiter "ab"' --delimiter ab "$dir/data.csv" \
  "$dir/out/book.xls"
expect_error folder 1 'quarvel-cli: ' "$dir/data.csv" "$dir/out/no/such/folder.xls"
expect_error data_locale 1 'quarvel-cli: Unknown locale "xx-YY"' --data-locale xx-YY \
  --overwrite always "$dir/data.csv" "$dir/out/book.xls"
cmp -s "$dir/before.xls" "$dir/out/book.xls" || fail "a failed export changed the workbook"
only_files book.xls several.xls window.xls

# Usage errors.
expect_error one_file 2 'FILES' "$dir/data.csv"
expect_error sheet_with_several 2 '--sheet' --sheet X "$dir/data.csv" "$dir/semi.csv" \
  "$dir/out/x.xls"
expect_error overwrite_value 2 '--overwrite' --overwrite warn "$dir/data.csv" "$dir/out/x.xls"
expect_error negative_row 2 '--grid-start-row' --grid-start-row -1 "$dir/data.csv" \
  "$dir/out/x.xls"
only_files book.xls several.xls window.xls

# Two appends to one workbook at once: both sheets are there afterwards (ten rounds).
for round in $(seq 10); do
  rm -f "$dir/out/shared.xls"
  # Even the first two at once, when there is no workbook yet.
  if [ "$round" -le 5 ]; then
    "$cli" export "$dir/data.csv" "$dir/out/shared.xls" 2> /dev/null || fail "round $round: first"
  else
    "$cli" export "$dir/semi.csv" "$dir/out/shared.xls" 2> /dev/null &
    p0=$!
    "$cli" export "$dir/data.csv" "$dir/out/shared.xls" 2> /dev/null || fail "round $round: first"
    wait "$p0" || fail "round $round: first (2)"
  fi
  "$cli" export "$dir/data.csv" "$dir/out/shared.xls" 2> "$dir/p1.err" &
  p1=$!
  "$cli" export "$dir/semi.csv" "$dir/out/shared.xls" 2> "$dir/p2.err" &
  p2=$!
  wait "$p1" || fail "round $round: append 1: $(cat "$dir/p1.err")"
  wait "$p2" || fail "round $round: append 2: $(cat "$dir/p2.err")"
  n="$("$cli" dump "$dir/out/shared.xls" | jq '.sheets | length')"
  want=3
  [ "$round" -le 5 ] || want=4
  [ "$n" = "$want" ] || fail "round $round: $n sheets after appends at once, expected $want"
done
rm -f "$dir/out/shared.xls"

# A text longer than a cell holds is refused naming its cell; 32,767 characters are taken.
/usr/bin/python3 -c "
import sys
open(sys.argv[1], 'w').write('a,b\\nx,' + 'y' * 40000 + '\\n')
open(sys.argv[2], 'w').write('a,b\\nx,' + 'y' * 32767 + '\\n')
" "$dir/long.csv" "$dir/fits.csv"
cp "$dir/out/book.xls" "$dir/before.xls"
expect_error long_text 1 \
  'Sheet!B2 (from "'"$dir/long.csv"'"): a text of 40,000 characters is longer than the 32,767' \
  "$dir/long.csv" "$dir/out/book.xls"
cmp -s "$dir/before.xls" "$dir/out/book.xls" || fail "a refused long text changed the workbook"
export_ok fits "$dir/out/fits.xls" "$dir/fits.csv"
check fits '[.sheets[0].cells[] | select(.ref == "B2") | .value | length] == [32767]'
rm "$dir/out/fits.xls"

# Special files are refused at once, not read until memory runs out or waited for.
timeout 10 "$cli" export /dev/zero "$dir/out/zero.xls" > /dev/null 2> "$dir/zero.err"
rc=$?
[ "$rc" = 1 ] && grep -q 'is not a regular file' "$dir/zero.err" ||
  fail "/dev/zero as CSV: exit $rc ($(cat "$dir/zero.err"))"
mkfifo "$dir/pipe.csv"
timeout 10 "$cli" export "$dir/pipe.csv" "$dir/out/pipe.xls" > /dev/null 2> "$dir/pipe.err"
rc=$?
[ "$rc" = 1 ] && grep -q 'is not a regular file' "$dir/pipe.err" ||
  fail "FIFO as CSV: exit $rc ($(cat "$dir/pipe.err"))"

# SIGTERM while a large workbook is saved: the temporary file goes with the process.
/usr/bin/python3 -c "
import sys
with open(sys.argv[1], 'w') as f:
    for r in range(4000):
        f.write(','.join(f't{r}x{c}' for c in range(200)) + '\\n')
" "$dir/big.csv"
"$cli" export "$dir/big.csv" "$dir/out/big.xls" 2> /dev/null &
pid=$!
seen=""
for _ in $(seq 1000); do
  seen="$(ls -A "$dir/out" | grep '^\.big\.xls\.' || true)"
  [ -n "$seen" ] && break
  sleep 0.01
done
kill -TERM "$pid" 2> /dev/null
wait "$pid"
rc=$?
[ -n "$seen" ] || fail "SIGTERM: no temporary file seen while saving"
[ "$rc" = 143 ] || [ -z "$seen" ] || fail "SIGTERM: exit $rc, expected 143"
leftover="$(ls -A "$dir/out" | grep '^\.big\.xls\.' || true)"
[ -z "$leftover" ] || fail "SIGTERM left $leftover"

# milliseconds since the epoch
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# A save in progress of a.xls (held stopped while its temporary file is there) does not hold up
# the export of a new b.xls beside it: it takes as long as alone.
t0="$(now_ms)"
"$cli" export "$dir/data.csv" "$dir/out/alone.xls" 2> /dev/null || fail "alone: exit $?"
alone=$(($(now_ms) - t0))
"$cli" export "$dir/big.csv" "$dir/out/a.xls" 2> /dev/null &
pid=$!
seen=""
for _ in $(seq 1000); do
  seen="$(ls -A "$dir/out" | grep '^\.a\.xls\.' || true)"
  [ -n "$seen" ] && break
  sleep 0.01
done
kill -STOP "$pid" 2> /dev/null
[ -n "$seen" ] || fail "beside: no save of a.xls seen in progress"
t0="$(now_ms)"
"$cli" export "$dir/data.csv" "$dir/out/b.xls" 2> "$dir/beside.err" ||
  fail "b.xls beside a save of a.xls: exit $? ($(cat "$dir/beside.err"))"
beside=$(($(now_ms) - t0))
[ "$beside" -lt $((alone + 1000)) ] ||
  fail "b.xls beside a save of a.xls took $beside ms, alone $alone ms"
sleep 5  # the save of a.xls goes on for five seconds in all
kill -CONT "$pid" 2> /dev/null
wait "$pid" || fail "the save of a.xls ended with $?"
[ "$("$cli" dump "$dir/out/a.xls" | jq '.sheets | length')" = 1 ] || fail "a.xls is not whole"
rm -f "$dir/out/alone.xls" "$dir/out/a.xls" "$dir/out/b.xls"

# Two exports at once into one new workbook keep both sheets (ten rounds), also in a folder the
# user may write to but not list. Root lists any folder, so there the exports run as nobody.
as_user=()
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv > /dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  else
    echo "SKIP: the unlistable folder (root, and no setpriv to run as nobody)"
  fi
fi
chmod 711 "$dir"
mkdir "$dir/open" "$dir/hidden"
chmod 777 "$dir/open"
chmod 333 "$dir/hidden"
folders=(open)
[ "$(id -u)" != 0 ] || [ "${#as_user[@]}" -gt 0 ] && folders+=(hidden)
for folder in "${folders[@]}"; do
  for round in $(seq 10); do
    book="$dir/$folder/new$round.xls"
    "${as_user[@]}" "$cli" export "$dir/data.csv" "$book" 2> "$dir/w1.err" &
    p1=$!
    "${as_user[@]}" "$cli" export "$dir/semi.csv" "$book" 2> "$dir/w2.err" &
    p2=$!
    wait "$p1" || fail "$folder round $round: writer 1: $(cat "$dir/w1.err")"
    wait "$p2" || fail "$folder round $round: writer 2: $(cat "$dir/w2.err")"
    n="$("$cli" dump "$book" | jq '.sheets | length')"
    [ "$n" = 2 ] || fail "$folder round $round: $n sheets after two exports at once, expected 2"
  done
  chmod 700 "$dir/$folder"
  left="$(ls -A "$dir/$folder" | grep -v '^new[0-9]*\.xls$' || true)"
  [ -z "$left" ] || fail "$folder: left behind: $left"
done

# Long tables: a chart sheet after every data sheet, over that sheet's own rows; re-exports into
# a sheet refill it and its own continuation sheets and remove those no longer needed.
/usr/bin/python3 -c "
import datetime, sys
start = datetime.datetime(2016, 1, 1)
for path, n in ((sys.argv[1], 150000), (sys.argv[2], 70000)):
    with open(path, 'w') as f:
        f.write('Time,Value\\n')
        for i in range(n):
            f.write(f'{start + datetime.timedelta(minutes=15 * i):%Y-%m-%d %H:%M},{i % 97}\\n')
" "$dir/long150.csv" "$dir/long70.csv"
printf 'mine\nkept\n' > "$dir/own.csv"
# Data rows of every worksheet (cells of column B below the header row).
data_rows='[.sheets[] | select(.type == "worksheet") | [.cells[] | select(.ref | test("^B"))]
            | length - 1]'
names='[.sheets[] | .name]'

"$cli" export "$dir/long70.csv" "$dir/out/chart.xls" --chart > "$dir/chart.out" \
  2> "$dir/chart.err" ||
  fail "export --chart of 70,000 rows: exit $? ($(cat "$dir/chart.err"))"
grep -qx 'chart.xls: 2 sheets, 70,000 rows' "$dir/chart.out" ||
  fail "chart: $(cat "$dir/chart.out")"
"$cli" dump "$dir/out/chart.xls" > "$dir/chart.json"
check chart "$names"' == ["Sheet1", "Sheet1 chart", "Sheet1 (2)", "Sheet1 (2) chart"]'
check chart "[.sheets[].type] == [\"worksheet\", \"chart\", \"worksheet\", \"chart\"]"
check chart "$data_rows == [65535, 4465]"

export_ok reexport1 "$dir/out/re.xls" "$dir/long150.csv" --sheet Data
check reexport1 "$names"' == ["Data", "Data (2)", "Data (3)"]'
export_ok reexport2 "$dir/out/re.xls" "$dir/long70.csv" --sheet Data
check reexport2 "$names"' == ["Data", "Data (2)"]'
check reexport2 "$data_rows == [65535, 4465]"
check reexport2 '[.sheets[1].cells[] | select(.ref == "A4466" or .ref == "A4467") | .ref]
                 == ["A4466"]'
cp "$dir/out/re.xls" "$dir/re.first.xls"
"$cli" export "$dir/long70.csv" "$dir/out/re.xls" --sheet Data > /dev/null 2>&1 ||
  fail "re-export: exit $?"
cmp -s "$dir/out/re.xls" "$dir/re.first.xls" || fail "the same export twice gave other bytes"

# A sheet the user named "Own (2)" stays as it is through two exports into "Own".
export_ok own0 "$dir/out/own.xls" "$dir/own.csv" --sheet Own
export_ok own1 "$dir/out/own.xls" "$dir/own.csv" --sheet "Own (2)"
export_ok own2 "$dir/out/own.xls" "$dir/long70.csv" --sheet Own
export_ok own3 "$dir/out/own.xls" "$dir/long70.csv" --sheet Own
for n in own2 own3; do
  check $n "$names"' == ["Own", "Own (3)", "Own (2)"]'
  check $n '[.sheets[2].cells[] | select(.type != "blank") | [.ref, .value]]
            == [["A1", "mine"], ["A2", "kept"]]'
  check $n "$data_rows[0:2] == [65535, 4465]"
done

# A chart sheet's name is never written into: the table goes to a new sheet beside it.
"$cli" export "$dir/own.csv" "$dir/out/chart.xls" --sheet "Sheet1 chart" > "$dir/chartname.out" ||
  fail "export into a chart sheet's name: exit $?"
grep -qxF '"Sheet1 chart" is a chart sheet: the table went to the sheet "Sheet1 chart (2)"' \
  "$dir/chartname.out" || fail "chartname: $(cat "$dir/chartname.out")"
"$cli" dump "$dir/out/chart.xls" > "$dir/chartname.json"
check chartname "$names"' == ["Sheet1", "Sheet1 chart", "Sheet1 (2)", "Sheet1 (2) chart",
                               "Sheet1 chart (2)"]'
check chartname '[.sheets[4].cells[] | select(.type != "blank") | .value] == ["mine", "kept"]'

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "cli export: all checks passed"
