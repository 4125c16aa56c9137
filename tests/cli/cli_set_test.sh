#!/usr/bin/env bash
# quarvel-cli set: texts are typed as the grid export types them (numbers, percentages, booleans,
# dates, formulas, plain text) in the locale of the environment, into a new file or the named
# sheet of an existing one; bad input fails with one message line and leaves the file as it was.
set -u
cli="$1"
corpus="$(cd "$(dirname "$0")/../data/xls-corpus" && pwd)"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# "type value number-format" of cell REF of sheet SHEET (from 0) as the dump shows it.
cell() {
  "$cli" dump "$1" | jq -r --arg ref "$3" --argjson sheet "$2" '
    . as $book | .sheets[$sheet].cells[] | select(.ref == $ref) |
    "\(.type) \(.value|tostring) \($book.xfs[.xf].format)"'
}
expect_cell() {  # file sheet ref expected
  local got
  got="$(cell "$1" "$2" "$3")"
  [ "$got" = "$4" ] || fail "$1 sheet $2 $3: '$got', expected '$4'"
}

# A new file: one sheet "Sheet1" with the typed cells.
export LC_ALL=en_US.UTF-8
"$cli" set "$dir/new.xls" A1=12.5 b2=hello C3=TRUE D4=50% E5=1e5 F6=2018-06-07 'G7==A1*2' \
  'H8=1,234' 'I9=' || fail "set on a new file exited with $?"
[ "$("$cli" dump "$dir/new.xls" | jq -c '[.sheets[].name]')" = '["Sheet1"]' ] ||
  fail "the new file is not one sheet Sheet1"
expect_cell "$dir/new.xls" 0 A1 "number 12.5 "
expect_cell "$dir/new.xls" 0 B2 "string hello "
expect_cell "$dir/new.xls" 0 C3 "boolean true "
expect_cell "$dir/new.xls" 0 D4 "number 0.5 0%"
expect_cell "$dir/new.xls" 0 E5 "number 100000 0.00E+00"
expect_cell "$dir/new.xls" 0 F6 "number 43258 M/d/yyyy"
expect_cell "$dir/new.xls" 0 H8 "number 1234 "
[ "$(cell "$dir/new.xls" 0 G7 | cut -d' ' -f1)" = "formula" ] || fail "G7 is not a formula"
[ -z "$(cell "$dir/new.xls" 0 I9)" ] || fail "an empty text made a cell"

# An existing file: new cells join the old ones, a cell written again takes the new value.
"$cli" set "$dir/new.xls" A1=replaced Z100=7 || fail "set on an existing file exited with $?"
expect_cell "$dir/new.xls" 0 A1 "string replaced "
expect_cell "$dir/new.xls" 0 B2 "string hello "
expect_cell "$dir/new.xls" 0 Z100 "number 7 "

# --sheet picks a sheet by name; the others stay as they were.
cp "$corpus/poi/Simple.xls" "$dir/simple.xls"
chmod u+w "$dir/simple.xls"
"$cli" set "$dir/simple.xls" --sheet Sheet3 C2=x || fail "set --sheet exited with $?"
expect_cell "$dir/simple.xls" 2 C2 "string x "
[ "$("$cli" dump "$dir/simple.xls" | jq '.sheets[1].cells | length')" = 0 ] ||
  fail "--sheet Sheet3 wrote into another sheet"
[ "$("$cli" dump "$dir/simple.xls" | jq '.sheets[0].cells | length')" = 1 ] ||
  fail "--sheet Sheet3 changed the first sheet"

# The locale decides the decimal separator.
LC_ALL=de_DE.UTF-8 "$cli" set "$dir/de.xls" A1=12,5 A2=12.5 || fail "set in de_DE exited with $?"
expect_cell "$dir/de.xls" 0 A1 "number 12.5 "
[ "$(cell "$dir/de.xls" 0 A2 | cut -d' ' -f1)" != "number" ] ||
  fail "12.5 is a plain number in de_DE"
LC_ALL=en_US.UTF-8 "$cli" set "$dir/us.xls" A1=12.5 || fail "set in en_US exited with $?"
expect_cell "$dir/us.xls" 0 A1 "number 12.5 "

# Failures: exit 1, one message line, the file keeps its bytes (or is not made at all).
cp "$dir/new.xls" "$dir/before.xls"
echo "not a workbook" > "$dir/text.xls"
cases=(
  "missing sheet|$dir/new.xls|--sheet|Nope|A1=1|quarvel-cli: There is no sheet named \"Nope\""
  "bad column|$dir/new.xls|--sheet|Sheet1|IW1=1|quarvel-cli: Invalid cell reference \"IW1\".*"
  "row 0|$dir/new.xls|--sheet|Sheet1|A0=1|quarvel-cli: Invalid cell reference \"A0\".*"
  "row too far|$dir/new.xls|--sheet|Sheet1|A65537=1|quarvel-cli: Invalid cell reference \"A65537\".*"
  "no reference|$dir/new.xls|--sheet|Sheet1|=1|quarvel-cli: Invalid cell reference \"\".*"
  "no equals sign|$dir/new.xls|--sheet|Sheet1|B12|quarvel-cli: Invalid cell assignment \"B12\".*"
  "bad formula|$dir/new.xls|--sheet|Sheet1|C7==SUM(|quarvel-cli: Sheet1!C7 of \"$dir/new.xls\": Missing closing parentheses on formula: \"=SUM\\(\""
  "not a workbook|$dir/text.xls|--sheet|Sheet1|A1=1|quarvel-cli: The file \"$dir/text.xls\" is not a workbook: it is not a compound document"
  "new file, bad reference|$dir/never.xls|--sheet|Sheet1|1A=1|quarvel-cli: Invalid cell reference \"1A\".*"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name file opt sheet assignment message <<< "$c"
  err="$("$cli" set "$file" "$opt" "$sheet" "$assignment" 2>&1 >/dev/null)"; rc=$?
  [ $rc -eq 1 ] || fail "$name: exit $rc"
  [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "$name: more than one line: $err"
  [[ "$err" =~ ^$message$ ]] || fail "$name: message '$err'"
done
# A text longer than a cell holds is refused as the export refuses it, before any cell is written.
long="$(head -c 40000 /dev/zero | tr '\0' y)"
err="$("$cli" set "$dir/new.xls" A1=first "B2=$long" 2>&1 >/dev/null)"; rc=$?
[ $rc -eq 1 ] || fail "long text: exit $rc"
[ "$err" = "quarvel-cli: Sheet1!B2 of \"$dir/new.xls\": a text of 40,000 characters is longer than the 32,767 a cell can hold" ] ||
  fail "long text: message '${err:0:300}'"
# Messages quote at most 100 characters of a user's text: a formula of 100,001 characters, an
# assignment without "=", a cell reference, a sheet name.
formula="=1$(head -c 50000 /dev/zero | sed 's/\x0/+1/g')"
ref="$(head -c 5000 /dev/zero | tr '\0' A)"
for c in "formula|--sheet|Sheet1|A1=$formula|Formula too long: \"${formula:0:100}…\"" \
         "assignment|--sheet|Sheet1|$long|Invalid cell assignment \"${long:0:100}…\"" \
         "reference|--sheet|Sheet1|${ref}1=x|Invalid cell reference \"${ref:0:100}…\"" \
         "sheet|--sheet|$long|A1=1|There is no sheet named \"${long:0:100}…\""; do
  IFS='|' read -r name opt sheet assignment part <<< "$c"
  err="$("$cli" set "$dir/new.xls" "$opt" "$sheet" "$assignment" 2>&1 >/dev/null)"; rc=$?
  [ $rc -eq 1 ] || fail "long $name: exit $rc"
  [ "${#err}" -lt 400 ] || fail "long $name: a message of ${#err} characters: ${err:0:300}"
  [[ "$err" == *"$part"* ]] || fail "long $name: message '${err:0:300}'"
done
cmp -s "$dir/new.xls" "$dir/before.xls" || fail "a failed set changed the file"
[ "$(cat "$dir/text.xls")" = "not a workbook" ] || fail "a failed set changed text.xls"
[ ! -e "$dir/never.xls" ] || fail "a failed set made a new file"
left="$(ls -A "$dir" | grep -v -x -e new.xls -e before.xls -e simple.xls -e de.xls -e us.xls \
        -e text.xls)"
[ -z "$left" ] || fail "left behind: $left"

# The longest text a cell holds is written.
"$cli" set "$dir/fits.xls" "A1=${long:0:32767}" || fail "a text of 32,767 characters: exit $?"
[ "$("$cli" dump "$dir/fits.xls" | jq '.sheets[0].cells[0].value | length')" = 32767 ] ||
  fail "a text of 32,767 characters is not in A1"

# Usage errors exit with 2.
"$cli" set "$dir/new.xls" >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "no assignment: exit $rc"
"$cli" --help | grep -q "set" || fail "--help does not list set"

[ $failures -eq 0 ] && echo "ok"
exit $((failures > 0))
