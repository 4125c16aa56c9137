#!/usr/bin/env bash
# Long tables that go on on further sheets, written by quarvel-cli, and what every reader must see
# in them. Writes into OUTDIR:
#   whole.xls / whole.json    export of a CSV of a header and 150,000 rows from grid row 0: three
#                             sheets of 65,536, 65,536 and 18,931 rows, each starting with the header
#   window.xls / window.json  the same from grid row 1 and column 1 (the window's layout): 65,536,
#                             65,536 and 18,928 data rows, no header rows
#   go.xls / go.json          go against serve-demo for 2016-01-01 to 2018-12-31 at 15m, run twice:
#                             two sheets holding all 105,216 intervals, then two more
# and checks here what the harness does not: the column widths of every sheet (xlrd), that
# `export --sheet NAME` run twice gives the same bytes, and that a CSV of 257 columns is refused
# naming the limit with the target unchanged. Expectations are made from the CSV text by Python's
# csv module, not by the engine.
# Usage: long_series.sh CLI OUTDIR
set -euo pipefail
source "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib/serve_demo.sh"
cli="$1"
outdir="$2"
py=/usr/bin/python3
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$outdir"
rm -f "$outdir"/{whole,window,go}.{xls,json}
export LC_ALL=C

# A header and 150,000 rows: a time every 15 minutes, a number, a text, a boolean, a count (five
# fields: the window's grid has five columns at least, and a shorter table would get blanks).
$py - "$work/long.csv" << 'PY'
import datetime, sys
start = datetime.datetime(2016, 1, 1)
with open(sys.argv[1], "w", newline="") as f:
    f.write("Timestamp,Value,Label,Flag,Count\n")
    for i in range(150000):
        when = start + datetime.timedelta(minutes=15 * i)
        f.write(f"{when:%Y-%m-%d %H:%M},{i * 0.25 - 1000:g},row {i + 1},{'TRUE' if i % 3 == 0 else 'FALSE'},{i % 977}\n")
PY

"$cli" export "$work/long.csv" "$outdir/whole.xls" | tee "$work/whole.out"
grep -qx 'whole.xls: 3 sheets, 150,000 rows' "$work/whole.out"
"$cli" export "$work/long.csv" "$outdir/window.xls" --grid-start-row 1 --grid-start-col 1 \
  | tee "$work/window.out"
grep -qx 'window.xls: 3 sheets, 150,000 rows' "$work/window.out"

# The expectations: sheets of at most 65,536 rows, in order, the header again on each sheet when
# it is exported.
$py - "$work/long.csv" "$outdir" << 'PY'
import csv, datetime, json, os, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
outdir = sys.argv[2]
DATE = "M/d/yyyy h:mm AM/PM"
STREAMS = {"Workbook": None, "\u0005SummaryInformation": None,
           "\u0005DocumentSummaryInformation": None}

def typed(text, col):
    if col == 0:
        return ["date", datetime.datetime.strptime(text, "%Y-%m-%d %H:%M").isoformat(), DATE]
    if col in (1, 4):
        return ["number", float(text), "General"]
    if col == 3:
        return ["boolean", text == "TRUE", None]
    return ["string", text, "General"]

def book(header, data, first_col, name):
    sheets, at = [], 0
    names = ["Sheet1", "Sheet1 (2)", "Sheet1 (3)"]
    while at < len(data):
        cells, r = [], 0
        if header is not None:
            cells += [[0, c - first_col, "string", t, "General"]
                      for c, t in enumerate(header) if c >= first_col]
            r = 1
        take = 65536 - r
        for row in data[at:at + take]:
            cells += [[r, c - first_col] + typed(t, c) for c, t in enumerate(row) if c >= first_col]
            r += 1
        at += take
        sheets.append({"name": names[len(sheets)], "visibility": "visible", "cells": cells})
    sizes = [max(c[0] for c in s["cells"]) + 1 for s in sheets]
    print(name, "sheet rows", sizes)
    json.dump({"streams": STREAMS, "sheets": sheets}, open(os.path.join(outdir, name), "w"))
    return sizes

assert book(rows[0], rows[1:], 0, "whole.json") == [65536, 65536, 18931]
assert book(None, rows[1:], 1, "window.json") == [65536, 65536, 18928]
PY

# Column widths: the same on every sheet (xlrd's column entries).
$py - "$outdir/whole.xls" "$outdir/window.xls" << 'PY'
import sys, xlrd
for path in sys.argv[1:]:
    book = xlrd.open_workbook(path, formatting_info=True, on_demand=True)
    widths = []
    for sh in book.sheets():
        widths.append({c: i.width for c, i in sh.colinfo_map.items()})
    if len(widths) != 3 or any(w != widths[0] for w in widths) or not widths[0]:
        sys.exit(f"{path}: column widths differ between the sheets: {widths}")
PY

# export --sheet NAME twice: the same workbook both times.
"$cli" export "$work/long.csv" "$work/named.xls" --sheet Data > /dev/null
cp "$work/named.xls" "$work/named.first.xls"
"$cli" export "$work/long.csv" "$work/named.xls" --sheet Data > /dev/null
cmp "$work/named.xls" "$work/named.first.xls"
$py -c 'import sys, xlrd; n = xlrd.open_workbook(sys.argv[1], on_demand=True).sheet_names()
assert n == ["Data", "Data (2)", "Data (3)"], n' "$work/named.xls"

# 257 columns: refused by the reader naming the file, the line and the limit; the target stays
# byte for byte.
$py -c 'import sys; open(sys.argv[1], "w").write("\n".join(",".join(str(c) for c in range(257)) for _ in range(3)) + "\n")' \
  "$work/wide.csv"
cp "$work/named.xls" "$work/wide.xls"
if "$cli" export "$work/wide.csv" "$work/wide.xls" 2> "$work/wide.err"; then
  echo "a CSV of 257 columns was exported" >&2; exit 1
fi
grep -qxF "quarvel-cli: Line 1 of \"$work/wide.csv\" has more than 256 fields; an .xls sheet holds at most 256 columns" "$work/wide.err" \
  || { echo "unexpected message: $(cat "$work/wide.err")" >&2; exit 1; }
cmp "$work/wide.xls" "$work/named.xls"

# go against serve-demo, three years at 15m, twice.
start_serve_demo "$cli" "$work/server.out" ||
  { echo "serve-demo did not start: $(cat "$work/server.out")" >&2; exit 1; }
mkdir "$work/go"
cd "$work/go"
printf 'Station A|%sseries/station-a?range=#DATE&term=#TERM\n' "$url" > links.ini
book="Station A_20160101-20181231_15m.xls"
"$cli" go --link "Station A" --from 2016-01-01 --to 2018-12-31 --term 15m | tee go1.out
grep -qx "$book: 2 sheets, 105,216 rows" go1.out
cp data.tmp first.tmp
"$cli" go --link "Station A" --from 2016-01-01 --to 2018-12-31 --term 15m | tee go2.out
grep -qx "$book: 2 sheets, 105,216 rows" go2.out
cmp data.tmp first.tmp
cp "$book" "$outdir/go.xls"

# Two runs of the same series, appended: the window's layout (no time column, no header).
$py - data.tmp "$outdir/go.xls" "$outdir/go.json" << 'PY'
import csv, json, sys, xlrd
rows = list(csv.reader(open(sys.argv[1], newline="")))[1:]
assert len(rows) == 105216, len(rows)
names = xlrd.open_workbook(sys.argv[2], on_demand=True).sheet_names()
assert len(names) == 4 and names[1] == names[0] + " (2)" and names[3] == names[2] + " (2)", names
sheets = []
for name in names:
    part = rows[:65536] if len(sheets) % 2 == 0 else rows[65536:]
    cells = [[r, c - 1, "number", float(t), "General"]
             for r, row in enumerate(part) for c, t in enumerate(row) if c >= 1]
    sheets.append({"name": name, "visibility": "visible", "cells": cells})
json.dump({"streams": {"Workbook": None, "\u0005SummaryInformation": None,
                       "\u0005DocumentSummaryInformation": None}, "sheets": sheets},
          open(sys.argv[3], "w"))
PY
