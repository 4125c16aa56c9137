#!/usr/bin/env bash
# quarvel-cli go against quarvel-cli serve-demo: the workbook named after link, dates and term
# holds the CSV's lines from the second on and fields from the second on (read by xlrd); a second
# run appends a sheet; --whole-table adds the bold header and the times; a failed download (dead
# server, error status, a web page) gives exit 3 and no workbook; a compressed answer gives the
# plain one's workbook; several links run in one process.
set -u
source "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib/serve_demo.sh"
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

start_serve_demo "$cli" "$dir/server.out" ||
  { echo "FAIL: serve-demo did not start: $(cat "$dir/server.out")"; exit 1; }

mkdir "$dir/work"
cd "$dir/work" || exit 1
printf 'Station A|%sseries/station-a?range=#DATE&term=#TERM\r\nStation B|%sseries/station-b?range=#DATE&term=#TERM\r\nDead|http://127.0.0.1:1/series/x?range=#DATE\r\nBad range|%sseries/x?range=20180230-20180301&term=#TERM\r\nNowhere|%sother/x\r\nToo long|%sseries/x?range=00010101-99991231&term=#TERM\r\n' \
  "$url" "$url" "$url" "$url" "$url" > links.ini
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

# Failed downloads: exit 3, the reason on stderr naming the link, no workbook written or
# changed; data.tmp holds what the server sent.
cp "$book" "$dir/before.xls"
expect_failure() {  # expect_failure NAME LINK MESSAGE-REGEX DATA-REGEX
  local rc
  rc="$(go "$1" --link "$2" --from 2018-06-08 --to 2018-06-10 --term 1h)"
  [ "$rc" = 3 ] || fail "$1: exit $rc, expected 3"
  [ "$(wc -l < "$dir/$1.err")" = 1 ] && grep -Eq "^quarvel-cli: $3" "$dir/$1.err" ||
    fail "$1: stderr $(cat "$dir/$1.err")"
  [ -s "$dir/$1.out" ] && fail "$1: printed a workbook: $(cat "$dir/$1.out")"
  [ -f "$2_20180608-20180610_1h.xls" ] && fail "$1: a workbook was written"
  grep -Eq "$4" data.tmp || [ -z "$4" ] || fail "$1: data.tmp $(head -c 200 data.tmp)"
}
expect_failure dead Dead 'Dead: the download failed: ' ''
[ -s data.tmp ] && fail "dead server: data.tmp is not empty"
expect_failure badrange "Bad range" 'Bad range: the server answered 400 Bad Request$' \
  '^bad range or term'
expect_failure nowhere Nowhere 'Nowhere: the server answered 404 Not Found$' '^not found$'
# A range longer than one answer may be is refused whole, never shortened.
expect_failure toolong "Too long" 'Too long: the server answered 400 Bad Request$' \
  '^range too long: at most [0-9]+ intervals'
cmp -s "$dir/before.xls" "$book" || fail "a failed go changed $book"

# Several links in one run: each workbook is printed, the failure in between reported, the exit
# code is the worst; Station B's workbook holds Station B's data only.
rc="$(go several --link Nowhere --link "Station B" --from 2018-06-08 --to 2018-06-10 --term 1h)"
[ "$rc" = 3 ] || fail "several links: exit $rc, expected 3"
[ "$(cat "$dir/several.out")" = "$(realpath "$dir/work")/Station B_20180608-20180610_1h.xls" ] ||
  fail "several links printed: $(cat "$dir/several.out")"
grep -q '^quarvel-cli: Nowhere: the server answered 404' "$dir/several.err" ||
  fail "several links stderr: $(cat "$dir/several.err")"
book="Station B_20180608-20180610_1h.xls" check_sheets 1

# The whole table: the header in bold in row 1, the times as dates with hours and minutes in
# column A, then the values.
rc="$(go whole --link "Station A" --from 2018-06-09 --to 2018-06-09 --term 15m --whole-table)"
[ "$rc" = 0 ] || fail "whole table: exit $rc ($(cat "$dir/whole.err"))"
"$py" - "Station A_20180609-20180609_15m.xls" data.tmp << 'PY' || fail "whole table (xlrd)"
import sys, xlrd, datetime
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
lines = [l.split(",") for l in open(sys.argv[2]).read().splitlines()]
if sheet.nrows != len(lines) or sheet.nrows != 97:
    sys.exit(f"{sheet.nrows} rows, expected {len(lines)} (97)")
def style(r, c):
    xf = book.xf_list[sheet.cell_xf_index(r, c)]
    return book.font_list[xf.font_index], book.format_map[xf.format_key].format_str
for c, text in enumerate(lines[0]):
    font, _ = style(0, c)
    if sheet.cell_value(0, c) != text or not font.bold:
        sys.exit(f"header {c}: {sheet.cell(0, c)!r}, bold {font.bold}")
a2 = sheet.cell(1, 0)
_, fmt = style(1, 0)
when = xlrd.xldate_as_datetime(a2.value, book.datemode) if a2.ctype == xlrd.XL_CELL_DATE else None
if when != datetime.datetime(2018, 6, 9, 0, 0) or "h" not in fmt or "mm" not in fmt:
    sys.exit(f"A2: {a2!r} ({when}), format {fmt!r}")
a3 = xlrd.xldate_as_datetime(sheet.cell_value(2, 0), book.datemode)
if a3 != datetime.datetime(2018, 6, 9, 0, 15):
    sys.exit(f"A3: {a3}")
if sheet.cell(1, 1).ctype != xlrd.XL_CELL_NUMBER or sheet.cell_value(1, 1) != float(lines[1][1]):
    sys.exit(f"B2: {sheet.cell(1, 1)!r}, expected {lines[1][1]}")
PY

# A German user with a data locale: dots stay decimal points, the date format is German.
LC_ALL=de_DE.UTF-8 "$cli" go --link "Station A" --from 2018-06-10 --to 2018-06-10 --term 24h \
  --whole-table --data-locale en-US > /dev/null 2> "$dir/de.err" ||
  fail "German go: $(cat "$dir/de.err")"
"$py" - "Station A_20180610-20180610_24h.xls" data.tmp << 'PY' || fail "German go (xlrd)"
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
lines = [l.split(",") for l in open(sys.argv[2]).read().splitlines()]
fmt = book.format_map[book.xf_list[sheet.cell_xf_index(1, 0)].format_key].format_str
if not fmt.lower().startswith("dd.mm.yyyy"):
    sys.exit(f"A2 format {fmt!r}")
for c in range(1, len(lines[1])):
    if sheet.cell(1, c).ctype != xlrd.XL_CELL_NUMBER or sheet.cell_value(1, c) != float(lines[1][c]):
        sys.exit(f"row 2 col {c}: {sheet.cell(1, c)!r}, expected {lines[1][c]}")
PY
# A German user and a link without a data locale: the demo's numbers show decimal points, so
# they are read with them (and go says so); Temperature, Humidity, Pressure and Wind equal the
# CSV's on every row, the times keep the German date format. "--data-locale user" keeps the
# German rules, which read "2.0" as 20 and leave "12.5" text.
printf 'Station D|%sseries/station-a?range=#DATE&term=#TERM\n' "$url" > de_links.ini
de_book="Station D_20180608-20180610_1h.xls"
LC_ALL=de_DE.UTF-8 "$cli" go --links de_links.ini --link "Station D" --from 2018-06-08 \
  --to 2018-06-10 --term 1h --whole-table > "$dir/detect.out" 2> "$dir/detect.err" ||
  fail "German go without a data locale: $(cat "$dir/detect.err")"
[ "$(sed -n 2p "$dir/detect.out")" = \
  "$de_book: numbers read with '.' as the decimal separator" ] ||
  fail "German go without a data locale printed: $(cat "$dir/detect.out")"
check_whole_numbers() {  # check_whole_numbers MUST-EQUAL(1|0)
  "$py" - "$de_book" data.tmp "$1" << 'PY'
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(book.nsheets - 1)
lines = [l.split(",") for l in open(sys.argv[2]).read().splitlines()]
if sheet.nrows != len(lines) or [c.value for c in sheet.row(0)] != lines[0]:
    sys.exit(f"{sheet.nrows} rows, header {sheet.row_values(0)}")
if lines[0][1:] != ["Temperature", "Humidity", "Pressure", "Wind"]:
    sys.exit(f"demo header {lines[0]}")
wrong = []
for r in range(1, len(lines)):
    fmt = book.format_map[book.xf_list[sheet.cell_xf_index(r, 0)].format_key].format_str
    if sheet.cell(r, 0).ctype != xlrd.XL_CELL_DATE or not fmt.startswith("dd.mm.yyyy"):
        sys.exit(f"row {r + 1} time: {sheet.cell(r, 0)!r} {fmt!r}")
    for c in range(1, 5):
        cell = sheet.cell(r, c)
        if cell.ctype != xlrd.XL_CELL_NUMBER or cell.value != float(lines[r][c]):
            wrong.append((r + 1, lines[0][c], lines[r][c], cell))
if (not wrong) != (sys.argv[3] == "1"):
    sys.exit(f"{len(wrong)} cells differ from the CSV: {wrong[:3]}")
PY
}
check_whole_numbers 1 || fail "German go without a data locale (xlrd)"
rm -f "$de_book"
LC_ALL=de_DE.UTF-8 "$cli" go --links de_links.ini --link "Station D" --from 2018-06-08 \
  --to 2018-06-10 --term 1h --whole-table --data-locale user > "$dir/user.out" \
  2> "$dir/user.err" || fail "German go with --data-locale user: $(cat "$dir/user.err")"
[ "$(wc -l < "$dir/user.out")" = 1 ] || fail "--data-locale user printed: $(cat "$dir/user.out")"
check_whole_numbers 0 || fail "German go with --data-locale user (xlrd)"
# A user of decimal points reads the demo as before and hears nothing about it.
LC_ALL=en_US.UTF-8 "$cli" go --links de_links.ini --link "Station D" --from 2018-06-08 \
  --to 2018-06-10 --term 1h > "$dir/en.out" 2> "$dir/en.err" || fail "en go: $(cat "$dir/en.err")"
[ "$(wc -l < "$dir/en.out")" = 1 ] || fail "en go printed: $(cat "$dir/en.out")"
rm -f "$de_book" de_links.ini

"$cli" go --link "Station A" --from 2018-06-10 --to 2018-06-10 --term 24h --data-locale xx-YY \
  > /dev/null 2> "$dir/xx.err"
[ $? = 1 ] && grep -q 'Unknown locale "xx-YY"' "$dir/xx.err" || fail "unknown locale: $(cat "$dir/xx.err")"

# Errors before any download: exit 1, or 2 for usage errors; nothing written. A time limit must be
# a number of at least a millisecond (0.001 is taken: the dead link then fails as a download).
printf '.|%sseries/station-a?range=#DATE\n..|%sseries/station-a?range=#DATE\n' "$url" "$url" \
  > dots.ini
books_before="$(ls ./*.xls)"
for case in "1 --link Nobody --from 2018-06-08 --to 2018-06-10 --term 1h" \
  "1 --link . --links dots.ini --from 2018-06-08 --to 2018-06-10 --term 1h" \
  "1 --link .. --links dots.ini --from 2018-06-08 --to 2018-06-10 --term 1h" \
  "2 --link Dead --from 2018-06-08 --to 2018-06-10 --term 1h --max-time nan" \
  "2 --link Dead --from 2018-06-08 --to 2018-06-10 --term 1h --max-time inf" \
  "2 --link Dead --from 2018-06-08 --to 2018-06-10 --term 1h --max-time 1e-9" \
  "2 --link Dead --from 2018-06-08 --to 2018-06-10 --term 1h --max-time 0" \
  "2 --link Dead --from 2018-06-08 --to 2018-06-10 --term 1h --max-time -1" \
  "3 --link Dead --from 2018-06-08 --to 2018-06-10 --term 1h --max-time 0.001" \
  "2 --link Dead --from 2018-02-30 --to 2018-06-10 --term 1h" \
  "2 --link Dead --from 2018-06-10 --to 2018-06-08 --term 1h" \
  "2 --link Dead --from 2018-06-08 --to 2018-06-10 --term 3h" \
  "1 --link Dead --links missing.ini --from 2018-06-08 --to 2018-06-10 --term 1h"; do
  want="${case%% *}"
  args="${case#* }"
  # shellcheck disable=SC2086 # the arguments are split at blanks on purpose
  "$cli" go $args > /dev/null 2> "$dir/bad.err"
  rc=$?
  [ "$rc" = "$want" ] || fail "go $args: exit $rc, expected $want"
  grep -q '^quarvel-cli: ' "$dir/bad.err" || fail "go $args: stderr $(cat "$dir/bad.err")"
done
[ "$(ls ./*.xls)" = "$books_before" ] || fail "a failed go wrote a workbook: $(ls)"
"$cli" go --link Dead --from 2018-06-08 --to 2018-06-10 --term 1h --max-time nan 2> "$dir/nan.err"
grep -qx 'quarvel-cli: Invalid --max-time nan: expected seconds from 0.001 to 2000000' \
  "$dir/nan.err" || fail "--max-time nan: $(cat "$dir/nan.err")"
"$cli" go --link . --links dots.ini --from 2018-06-08 --to 2018-06-10 --term 1h 2> "$dir/dot.err"
grep -q '^quarvel-cli: The link name "." cannot name a workbook' "$dir/dot.err" ||
  fail "link named '.': $(cat "$dir/dot.err")"
[ -e "._20180608-20180610_1h.xls" ] && fail "a link named '.' wrote a hidden workbook"

# An endless answer: the transfer stops once it passes the largest CSV file (256 MiB), the answer
# goes to disk as it arrives (the process stays under 100 MB), exit 3 and no workbook.
mkdir "$dir/endless"
"$py" - "$dir/endless" "$cli" << 'PY' || fail "endless answer"
import http.server, os, resource, subprocess, sys, threading
class Endless(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/csv")
        self.end_headers()
        chunk = b"1,2,3,4,5,6,7,8\n" * 65536
        try:
            for _ in range(2048):  # 2 GiB
                self.wfile.write(chunk)
        except OSError:
            pass
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Endless)
threading.Thread(target=server.serve_forever, daemon=True).start()
work, cli = sys.argv[1], sys.argv[2]
with open(os.path.join(work, "links.ini"), "w") as f:
    f.write(f"Endless|http://127.0.0.1:{server.server_port}/x?#DATE\n")
run = subprocess.run([cli, "go", "--link", "Endless", "--from", "2018-06-08", "--to",
                      "2018-06-08", "--term", "1h"], cwd=work, capture_output=True, text=True,
                     timeout=120)
peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
size = os.path.getsize(os.path.join(work, "data.tmp"))
problems = []
if run.returncode != 3:
    problems.append(f"exit {run.returncode}: {run.stderr.strip()}")
if "the download was stopped: it passed 268435456 bytes" not in run.stderr:
    problems.append(f"stderr: {run.stderr.strip()}")
if peak_mb >= 100:
    problems.append(f"peak memory {peak_mb:.0f} MB")
if size > 256 << 20 or size < 250 << 20:
    problems.append(f"data.tmp holds {size} bytes")
if any(name.endswith(".xls") for name in os.listdir(work)):
    problems.append("a workbook was written")
server.shutdown()
sys.exit("; ".join(problems) if problems else 0)
PY

# A server that sends a byte now and then is never silent for 60 s: --max-time 2 ends the
# download after about 2 s with exit 3 and no workbook.
mkdir "$dir/drip"
"$py" - "$dir/drip" "$cli" << 'PY' || fail "dripping server"
import http.server, os, subprocess, sys, threading, time
class Drip(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/csv")
        self.end_headers()
        try:
            for _ in range(150):
                self.wfile.write(b"1")
                self.wfile.flush()
                time.sleep(0.1)
        except OSError:
            pass
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Drip)
threading.Thread(target=server.serve_forever, daemon=True).start()
work, cli = sys.argv[1], sys.argv[2]
with open(os.path.join(work, "links.ini"), "w") as f:
    f.write(f"Drip|http://127.0.0.1:{server.server_port}/x?#DATE\n")
start = time.monotonic()
run = subprocess.run([cli, "go", "--link", "Drip", "--from", "2018-06-08", "--to", "2018-06-08",
                      "--term", "1h", "--max-time", "2"], cwd=work, capture_output=True,
                     text=True, timeout=60)
took = time.monotonic() - start
problems = []
if run.returncode != 3 or "Drip: the download failed: " not in run.stderr:
    problems.append(f"exit {run.returncode}: {run.stderr.strip()}")
if not 1.5 <= took <= 5:
    problems.append(f"took {took:.1f} s")
if any(name.endswith(".xls") for name in os.listdir(work)):
    problems.append("a workbook was written")
server.shutdown()
sys.exit("; ".join(problems) if problems else 0)
PY

# Answers as real servers send them: a stored gzip or deflate file sent with its
# Content-Encoding whatever was asked gives the plain answer's data.tmp and workbook; an HTML
# page with status 200 (a login form) is a failed download naming the link and the page's title.
mkdir "$dir/real"
"$py" - "$dir/real" "$cli" "$url" << 'PY' || fail "real servers' answers"
import filecmp, gzip, http.server, os, subprocess, sys, threading, urllib.request, zlib
work, cli, demo = sys.argv[1], sys.argv[2], sys.argv[3]
with urllib.request.urlopen(demo + "series/station-a?range=20180608-20180610&term=1h") as answer:
    table = answer.read()
with open(os.path.join(work, "table.csv"), "wb") as f:
    f.write(table)
answers = {
    "/plain": ("text/csv", None, table),
    "/gzip": ("text/csv", "gzip", gzip.compress(table)),
    "/deflate": ("text/csv", "deflate", zlib.compress(table)),
    "/login": ("text/html; charset=utf-8", None,
               b"<!DOCTYPE html>\n<html><head><title>Please log in</title></head></html>\n"),
    "/sniffed": ("text/plain", None, b"\xef\xbb\xbf\n  <HTML><body>Session expired</body>"),
}
class Server(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        kind, encoding, body = answers[self.path.split("?")[0]]
        self.send_response(200)
        self.send_header("Content-Type", kind)
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Server)
threading.Thread(target=server.serve_forever, daemon=True).start()
problems = []
def go(folder, path):
    folder = os.path.join(work, folder)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "links.ini"), "w") as f:
        f.write(f"Station|http://127.0.0.1:{server.server_port}{path}?#DATE\n")
    run = subprocess.run([cli, "go", "--link", "Station", "--from", "2018-06-08", "--to",
                          "2018-06-10", "--term", "1h"], cwd=folder, capture_output=True,
                         text=True, timeout=60)
    return folder, run
plain, run = go("plain", "/plain")
book = "Station_20180608-20180610_1h.xls"
if run.returncode != 0:
    problems.append(f"plain: exit {run.returncode}: {run.stderr.strip()}")
for name in ("gzip", "deflate"):
    folder, run = go(name, "/" + name)
    if run.returncode != 0:
        problems.append(f"{name}: exit {run.returncode}: {run.stderr.strip()}")
    elif not filecmp.cmp(os.path.join(folder, "data.tmp"), os.path.join(work, "table.csv"), False):
        problems.append(f"{name}: data.tmp is not the decoded table")
    elif not filecmp.cmp(os.path.join(folder, book), os.path.join(plain, book), False):
        problems.append(f"{name}: the workbook differs from the plain answer's")
for name, title in (("login", ': "Please log in"'), ("sniffed", "")):
    folder, run = go(name, "/" + name)
    want = f"quarvel-cli: Station: the server sent a web page instead of a table{title}\n"
    if run.returncode != 3 or run.stderr != want:
        problems.append(f"{name}: exit {run.returncode}: {run.stderr!r}")
    if run.stdout or os.path.exists(os.path.join(folder, book)):
        problems.append(f"{name}: a workbook was written: {run.stdout!r}")
server.shutdown()
sys.exit("; ".join(problems) if problems else 0)
PY

# Two Go's in one folder at once: each workbook holds its own link's data (ten rounds), as a
# Go of each alone in another folder gives it.
cells() { "$cli" dump "$1" | jq -c '[.sheets[0].cells[] | [.ref, .value]]'; }
mkdir "$dir/solo" "$dir/par"
cp links.ini "$dir/solo/"
cp links.ini "$dir/par/"
(cd "$dir/solo" && "$cli" go --link "Station A" --link "Station B" --from 2018-06-08 \
  --to 2018-06-09 --term 30m > /dev/null) || fail "solo go"
want_a="$(cells "$dir/solo/Station A_20180608-20180609_30m.xls")"
want_b="$(cells "$dir/solo/Station B_20180608-20180609_30m.xls")"
[ "$want_a" != "$want_b" ] || fail "the two stations' data are the same"
for round in $(seq 10); do
  rm -f "$dir/par/"*.xls
  (cd "$dir/par" && "$cli" go --link "Station A" --from 2018-06-08 --to 2018-06-09 --term 30m \
    > /dev/null 2>&1) &
  first=$!
  (cd "$dir/par" && "$cli" go --link "Station B" --from 2018-06-08 --to 2018-06-09 --term 30m \
    > /dev/null 2>&1) &
  second=$!
  wait "$first" || fail "round $round: Station A exit $?"
  wait "$second" || fail "round $round: Station B exit $?"
  [ "$(cells "$dir/par/Station A_20180608-20180609_30m.xls")" = "$want_a" ] ||
    fail "round $round: Station A's workbook does not hold Station A's data"
  [ "$(cells "$dir/par/Station B_20180608-20180609_30m.xls")" = "$want_b" ] ||
    fail "round $round: Station B's workbook does not hold Station B's data"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "cli go: all checks passed"
