#!/usr/bin/env bash
# quarvel-cli load-csv: files of every line end, encoding and quoting loaded into the window's
# grid (5 columns, 10 rows, one fixed row), two loads one after the other, and the failures.
set -u
cli="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# load NAME [OPTIONS...] FILES...: the grid as JSON in $dir/NAME.json.
load() {
  local name="$1"
  shift
  "$cli" load-csv "$@" > "$dir/$name.json" || fail "$name: exit $?"
}
# check NAME JQ-FILTER: the filter must yield true for $dir/NAME.json.
check() {
  [ "$(jq -e "$2" "$dir/$1.json" 2>&1)" = true ] ||
    fail "$1: $2 is not true for $(jq -c . "$dir/$1.json" 2>&1 | head -c 600)"
}

# Line ends: CR, LF and CR LF, mixed; the grid has as many rows as lines.
printf 'a,b\rc,d\ne,f\r\ng' > "$dir/ends.csv"
load ends "$dir/ends.csv"
check ends '.rows == 4 and .cols == 5 and .fixedRows == 1'
check ends '[.cells[][0:2]] == [["a","b"],["c","d"],["e","f"],["g",""]]'

# Encodings: UTF-8 with and without a mark, UTF-16 LE and BE with marks, Windows-1252.
printf '\xef\xbb\xbf\xc3\xa4,\xe2\x82\xac\n' > "$dir/utf8-mark.csv"
printf '\xc3\xa4,\xe2\x82\xac\n' > "$dir/utf8.csv"
printf '\xff\xfe\xe4\x00,\x00\xac\x20\r\x00\n\x00' > "$dir/utf16le.csv"
printf '\xfe\xff\x00\xe4\x00,\x20\xac\x00\n' > "$dir/utf16be.csv"
printf '\xe4,\x80\n' > "$dir/cp1252.csv"
for enc in utf8-mark utf8 utf16le utf16be cp1252; do
  load "$enc" "$dir/$enc.csv"
  check "$enc" '.rows == 1 and .cells[0][0:2] == ["ä","€"]'
done

# Quoting: delimiters and doubled quotes inside quotes, a field over two lines (joined with
# CR LF, as a third line follows), text after a closing quote, kept up to the next delimiter.
printf '"x,y","say ""hi""","l1\nl2",z\n"ab"cd,e\n' > "$dir/quotes.csv"
load quotes "$dir/quotes.csv"
check quotes '.rows == 2'
check quotes '.cells[0][0:4] == ["x,y","say \"hi\"","l1\r\nl2","z"]'
check quotes '.cells[1][0:2] == ["abcd","e"]'

# NUL characters are left out and the rest of the file is read.
printf '\000a,b\000c\nd\000,e\n' > "$dir/nul.csv"
load nul "$dir/nul.csv"
check nul '.rows == 2 and [.cells[][0:2]] == [["a","bc"],["d","e"]]'

# Unclosed quotes: before a delimiter the field is empty, in the last field the quote goes.
printf '"abc,def\n"ghi\n' > "$dir/unclosed.csv"
load unclosed "$dir/unclosed.csv"
check unclosed '[.cells[][0:2]] == [["","def"],["ghi",""]]'

# Trailing delimiters write no empty last field; leading spaces go, trailing ones stay.
printf 'a,b,\n  c, d ,e  \n' > "$dir/spaces.csv"
load spaces "$dir/spaces.csv"
check spaces '.cols == 5 and [.cells[][0:3]] == [["a","b",""],["c","d ","e  "]]'

# Two files one after the other: the second, shorter and narrower, leaves the cells of the
# first that it does not reach; the column count stays at the first file's 7.
printf '1,2,3,4,5,6,7\n8,9,10,11,12,13,14\n15,16,17,18,19,20,21\n' > "$dir/wide.csv"
printf 'A,B\nC\n' > "$dir/narrow.csv"
load two "$dir/wide.csv" "$dir/narrow.csv"
check two '.rows == 2 and .cols == 7'
check two '.cells == [["A","B","3","4","5","6","7"],["C","9","10","11","12","13","14"]]'

# Delimiters: given, detected ("auto"), a tab.
printf 'a;b;c\n1;2;3\n' > "$dir/semi.csv"
load semi-auto --delimiter auto "$dir/semi.csv"
check semi-auto '.cells[1][0:3] == ["1","2","3"]'
load semi-comma "$dir/semi.csv"
check semi-comma '.cells[1][0:2] == ["1;2;3",""]'
printf 'a\tb\n' > "$dir/tab.csv"
load tab --delimiter "$(printf '\t')" "$dir/tab.csv"
check tab '.cells[0][0:2] == ["a","b"]'

# A 0-byte file changes nothing: the empty 5 × 10 grid.
: > "$dir/empty.csv"
load empty "$dir/empty.csv"
check empty '.rows == 10 and .cols == 5 and (.cells | flatten | unique) == [""]'

# Failures: one message line, exit 1 (2 for usage errors: want_rc=2 expect_error ...).
expect_error() {  # expect_error LABEL MESSAGE-REGEX ARGS...
  local label="$1" message="$2"
  shift 2
  local err rc
  err="$("$cli" load-csv "$@" 2>&1 >/dev/null)"
  rc=$?
  [ $rc -eq "${want_rc:-1}" ] || fail "$label: exit $rc ($err)"
  [[ "$err" =~ ^quarvel-cli:\ ($message)$ ]] || fail "$label: message '$err'"
}
printf '\xef\xbb\xbf' > "$dir/mark-only.csv"
expect_error "mark only" "File is empty" "$dir/mark-only.csv"
printf '\000\000' > "$dir/nuls.csv"
expect_error "only NULs" "File is empty" "$dir/nuls.csv"
# A pipe is not read (it could be endless): the message says why.
expect_error "pipe" "The file \"/dev/fd/[0-9]+\" is not a regular file .*" <(printf 'a,b\n')
expect_error "empty after a good file" "File is empty" "$dir/ends.csv" "$dir/mark-only.csv"
expect_error "missing file" "Cannot open file \".*/missing.csv\": No such file or directory" \
  "$dir/missing.csv"
expect_error "directory" "Cannot open file \".*\": Is a directory" "$dir"
want_rc=2 expect_error "two-character delimiter" "Invalid delimiter \";;\": give one character or \"auto\"" \
  --delimiter ";;" "$dir/semi.csv"
want_rc=2 expect_error "empty delimiter" "Invalid delimiter \"\": give one character or \"auto\"" \
  --delimiter "" "$dir/semi.csv"
"$cli" load-csv >/dev/null 2>&1
rc=$?
[ $rc -eq 2 ] || fail "missing FILE: exit $rc"

[ $failures -eq 0 ] || exit 1
echo "ok"
