#!/usr/bin/env bash
# Writes a workbook with "quarvel-cli go --whole-table" against "quarvel-cli serve-demo" (one day
# at 1h) to OUT.xls, and the expectation of what every reader must see in it to EXPECT.json: the
# CSV's header line as texts, its times as dates with date and time, its values as numbers. The
# expectation is made from data.tmp by Python's csv module, not by the engine. The bold header is
# checked here with gnumeric (the harness compares values and formats only; xlrd's view of it is
# in tests/cli/cli_go_test.sh).
# Usage: go_whole_table.sh CLI OUT.xls EXPECT.json
set -euo pipefail
source "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib/serve_demo.sh"
cli="$1"
out="$2"
expect="$3"
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

start_serve_demo "$cli" "$work/server.out" ||
  { echo "serve-demo did not start: $(cat "$work/server.out")" >&2; exit 1; }

cd "$work"
printf 'Station A|%sseries/station-a?range=#DATE&term=#TERM\n' "$url" > links.ini
LC_ALL=C "$cli" go --link "Station A" --from 2018-06-08 --to 2018-06-08 --term 1h --whole-table
cp "Station A_20180608-20180608_1h.xls" "$out"

ssconvert --export-type=Gnumeric_XmlIO:sax "$out" "$work/book.gnumeric" 2> /dev/null
/usr/bin/python3 - "$work/book.gnumeric" << 'PY'
import gzip, sys, xml.etree.ElementTree as ET
ns = {"gnm": "http://www.gnumeric.org/v10.dtd"}
root = ET.fromstring(gzip.open(sys.argv[1]).read())
header_seen = False
for region in root.iterfind(".//gnm:Sheet/gnm:Styles/gnm:StyleRegion", ns):
    first, last = int(region.get("startRow")), int(region.get("endRow"))
    if first > 2 or int(region.get("startCol")) > 4:
        continue
    bold = region.find("gnm:Style/gnm:Font", ns).get("Bold") == "1"
    header_seen |= first == 0
    if bold != (last == 0):
        sys.exit(f"gnumeric: rows {first}-{last} columns {region.get('startCol')}-"
                 f"{region.get('endCol')} bold={bold}; only the header row is bold")
if not header_seen:
    sys.exit("gnumeric: no style for the header row")
PY

/usr/bin/python3 - data.tmp "$expect" << 'PY'
import csv, datetime, json, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
cells = [[0, c, "string", text, "General"] for c, text in enumerate(rows[0])]
for r, row in enumerate(rows[1:], start=1):
    when = datetime.datetime.strptime(row[0], "%Y-%m-%d %H:%M")
    cells.append([r, 0, "date", when.isoformat(), "M/d/yyyy h:mm AM/PM"])
    cells += [[r, c, "number", float(v), "General"] for c, v in enumerate(row[1:], start=1)]
json.dump({"streams": {"Workbook": None, "\u0005SummaryInformation": None,
                       "\u0005DocumentSummaryInformation": None},
           "sheets": [{"name": "Sheet1", "visibility": "visible", "cells": cells}]},
          open(sys.argv[2], "w"), indent=1)
PY
