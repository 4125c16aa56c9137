#!/usr/bin/env bash
# quarvel-cli dump: what it reads from the workbook `new` writes, with and without --records, and
# how it refuses damaged copies of that workbook.
set -u
cli="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# check LABEL JQ-FILTER FILE: the filter must yield true.
check() {
  [ "$(jq -e "$2" "$3" 2>&1)" = true ] || fail "$1: $2 is not true for $3"
}

"$cli" new "$dir/new.xls" || { echo "FAIL: new exited with $?"; exit 1; }
"$cli" dump "$dir/new.xls" > "$dir/plain.json" || fail "dump exited with $?"
"$cli" dump "$dir/new.xls" --records > "$dir/records.json" || fail "dump --records exited with $?"

# The template's globals: one sheet, 4 fonts (no index 4), 8 number formats, 21 cell formats,
# no shared strings, no palette.
for json in "$dir/plain.json" "$dir/records.json"; do
  check sheets '[.sheets[] | {name, visibility, type, offset}]
                == [{"name": "Sheet1", "visibility": "visible", "type": "worksheet",
                     "offset": 1441}]' "$json"
  # The template's sheet as the model holds it: no cells, rows, columns, merged blocks or
  # hyperlinks; grid lines shown, selected, nothing frozen, 100 %.
  check content '.sheets[0] | [.cells, .rows, .columns, .merged, .hyperlinks]
                 == [[], [], [], [], []]' "$json"
  check window '.sheets[0].window == {"grid_lines": true, "selected": true, "frozen_rows": 0,
                                      "frozen_columns": 0, "zoom": 100}' "$json"
  check fonts '[.fonts[].index] == [0, 1, 2, 3]' "$json"
  check fonts '[.fonts[] | [.name, .size20, .color, .bold, .italic, .strikeout, .underline]]
               | unique == [["Arial", 200, 32760, false, false, false, "none"]]' "$json"
  check formats '[.formats[].index] == [5, 6, 7, 8, 42, 41, 44, 43]' "$json"
  check xfs '.xfs | length == 21' "$json"
  check xfs '.xfs[15] | .font == 0 and .format == "" and .locked and .parent == 0' "$json"
  check xfs '[.xfs[16, 17, 18, 19, 20].font] == [1, 1, 1, 1, 1]' "$json"
  check strings '.strings == []' "$json"
  check palette '.palette == null' "$json"
done
check plain 'has("records") | not' "$dir/plain.json"
# Without --records the globals are the same.
check plain "$(jq -c 'del(.records)' "$dir/records.json") == ." "$dir/plain.json"

# Every record of the stream, up to the zero padding after the sheet's EOF: 69 in the globals,
# 25 in the sheet, each starting where the previous one ends.
r="$dir/records.json"
check records '.records | length == 94' "$r"
check records '[.records[] | select(.name == "BOF") | .offset] == [0, 1441]' "$r"
check records '[.records | to_entries[] | select(.value.name == "EOF") | .key] == [68, 93]' "$r"
check records '.records[0] | .id == 2057 and .size == 16 and .continues == 0' "$r"
check records '[.records[] | .continues] | add == 0' "$r"
check records '[.records[] | select(.name == null)] == []' "$r"
check records '[.records[] | select(.name == "XF")] | length == 21' "$r"
check records '[.records[] | select(.name == "SST" or .name == "ExtSST")] | length == 2' "$r"
check records '.records as $r | [range(1; $r | length)
               | select($r[.].offset != $r[. - 1].offset + 4 + $r[. - 1].size)] == []' "$r"

# Damaged copies: patch the bytes of one record of the workbook stream, found through its offset
# in the --records output. Each case: name, record (jq filter), byte offset in the record
# (0 type, 2 size, 4 data), little-endian 16-bit value, expected message after 'The file
# "<path>" ' (extended regex).
bof="$(grep -obUaP '\x09\x08\x10\x00\x00\x06' "$dir/new.xls" | head -1 | cut -d: -f1)"
patch() {  # patch FILE STREAM-OFFSET VALUE
  local pos=$((bof + $2)) lo=$(($3 & 0xFF)) hi=$(($3 >> 8))
  printf "$(printf '\\x%02x\\x%02x' $lo $hi)" | dd of="$1" bs=1 seek=$pos conv=notrunc status=none
}
biff5='is an Excel 5\.0/95 workbook \(BIFF5\); only Excel 97-2003 \(BIFF8\) workbooks can be read'
invalid='cannot be read: Error reading Excel records\. File invalid'
cases=(
  "filepass|.name == \"WriteAccess\"|0|0x002F|is password protected; only workbooks without a password can be read"
  "biff5 globals|.offset == 0|4|0x0500|$biff5"
  "biff5 sheet|.offset == 1441|4|0x0500|$biff5"
  "unknown version|.offset == 0|4|0x0700|is not an Excel 97-2003 \(BIFF8\) workbook: its BOF record gives version 0x0700"
  "no BOF first|.offset == 0|0|0x0293|$invalid"
  "STRING after BOF|.name == \"InterfaceHdr\"|0|0x0207|$invalid"
  "TABLE after BOF|.name == \"InterfaceHdr\"|0|0x0236|$invalid"
  "record past the end|.name == \"PhoneticInfo\"|2|0xFFFF|cannot be read: End of stream reached with [0-9]+ bytes left to read"
  "sheet name past its record|.name == \"BoundSheet8\"|10|0x00FF|cannot be read: Error reading record"
  "font name past its record|.name == \"Font\"|18|0x00FF|cannot be read: Error reading record"
  "SST counts a missing string|.name == \"SST\"|8|0x0001|cannot be read: Error reading record"
)
# named_error NAME ERR PATH REGEX: ERR must be 'quarvel-cli: The file "PATH" ' and the regex.
named_error() {
  local prefix="quarvel-cli: The file \"$3\" "
  [[ "$2" == "$prefix"* ]] || { fail "$1: the message does not name $3: '$2'"; return; }
  [[ "${2#"$prefix"}" =~ ^($4)$ ]] || fail "$1: message '$2'"
}
for c in "${cases[@]}"; do
  IFS='|' read -r name select at value message <<< "$c"
  offset="$(jq "[.records[] | select($select)][0].offset" "$r")"
  [ "$offset" != null ] || { fail "$name: no record $select"; continue; }
  cp "$dir/new.xls" "$dir/bad.xls"
  patch "$dir/bad.xls" $((offset + at)) $((value))
  err="$(timeout 20 "$cli" dump "$dir/bad.xls" 2>&1 >/dev/null)"; rc=$?
  [ $rc -eq 1 ] || fail "$name: exit $rc ($err)"
  named_error "$name" "$err" "$dir/bad.xls" "$message"
done

# Files that are no workbook the engine reads: the message names the file and what it is.
# Excel 5.0/95 keeps its records in a stream named "Book" (as in testEXCEL_5.xls); Excel 4.0
# wrote record files without a compound document.
corpus="$(cd "$(dirname "$0")/../data/xls-corpus" && pwd)"
echo "plain text" > "$dir/text.xls"
: > "$dir/empty.xls"
printf '\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00\x0a\x00\x00\x00' > "$dir/excel4.xls"
files=(
  "text|$dir/text.xls|is not a workbook: it is not a compound document"
  "empty|$dir/empty.xls|is not a workbook: it is not a compound document"
  "Excel 4.0|$dir/excel4.xls|is an Excel 4\.0 file \(BIFF4\); only Excel 97-2003 \(BIFF8\) workbooks can be read"
  "Excel 5.0 Book stream|$corpus/poi/testEXCEL_5.xls|$biff5"
  "encrypted|$corpus/poi/password.xls|is password protected; only workbooks without a password can be read"
)
for c in "${files[@]}"; do
  IFS='|' read -r name file message <<< "$c"
  err="$("$cli" dump "$file" 2>&1 >/dev/null)"; rc=$?
  [ $rc -eq 1 ] || fail "$name: exit $rc ($err)"
  named_error "$name" "$err" "$file" "$message"
done

# Crystal Reports writes BIFF8 records into a stream named "BOOK": they are read.
"$cli" dump "$corpus/poi/BOOK_in_capitals.xls" > "$dir/book.json" || fail "BOOK stream: exit $?"
check "BOOK stream" '[.sheets[].name] == ["301. exposures by cpty and agreement_301_NTTX_EXCEL.rpt"]
                     and (.sheets[0].cells | length) > 50' "$dir/book.json"

# A missing file, usage errors.
err="$("$cli" dump "$dir/missing.xls" 2>&1)"; rc=$?
[ $rc -eq 1 ] && [[ "$err" == "quarvel-cli: "* ]] || fail "missing file: $rc $err"
"$cli" dump >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "missing FILE: exit $rc"
"$cli" dump "$dir/new.xls" --bogus >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "unknown option: exit $rc"
"$cli" --help | grep -q "dump" || fail "--help does not list dump"

[ $failures -eq 0 ] || exit 1
echo "ok"
