#!/usr/bin/env python3
"""A grid as large as a sheet can be, and one row or column more.

    format_limits.py --cli QUARVEL_CLI --work DIR

1. A CSV of 65,536 lines x 256 short texts goes through `quarvel-cli export`; xlrd and
   LibreOffice open the workbook and must see every row and column: xlrd checks the shape and
   every cell of sampled rows (the first, every 4,099th, the last), LibreOffice's CSV export of
   the sheet must equal the input line for line.
2. 65,537 lines go on on a second sheet that starts with the header line again (xlrd reads
   65,536 and 2 rows); 257 fields in one line: the export fails with the message that names the
   CSV file, the line and the limit, and neither the workbook nor a temporary file is left in the folder.
Prints what it checked; exits 1 on the first disagreement.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROWS, COLS = 65536, 256


def text(r, c):
    return "t%d" % ((r * 7 + c) % 97)


def write_csv(path, rows, cols, wide_row=None):
    with open(path, "w", encoding="ascii", newline="") as f:
        for r in range(rows):
            n = cols + 1 if r == wide_row else cols
            f.write(",".join(text(r, c) for c in range(n)) + "\n")


def export(cli, csv, xls):
    started = time.monotonic()
    done = subprocess.run([cli, "export", csv, xls, "--overwrite", "always"],
                          capture_output=True, text=True, timeout=600)
    return done.returncode, done.stderr.strip(), time.monotonic() - started


def fail(message):
    print("FAIL " + message)
    sys.exit(1)


def check_xlrd(xls):
    import xlrd  # Debian's python3-xlrd
    book = xlrd.open_workbook(xls, on_demand=True)
    sheet = book.sheet_by_index(0)
    if (sheet.nrows, sheet.ncols) != (ROWS, COLS):
        fail(f"xlrd sees {sheet.nrows} x {sheet.ncols} cells, expected {ROWS} x {COLS}")
    rows = sorted(set(range(0, ROWS, 4099)) | {ROWS - 1})
    for r in rows:
        for c in range(COLS):
            value = sheet.cell_value(r, c)
            if value != text(r, c):
                fail(f"xlrd reads {value!r} at row {r}, column {c}, expected {text(r, c)!r}")
    print(f"ok   xlrd: {ROWS} x {COLS} cells, {len(rows)} whole rows compared")


def check_libreoffice(xls, csv, work):
    soffice = shutil.which("soffice")
    if soffice is None:
        fail("soffice not found (install libreoffice-calc)")
    out_dir = os.path.join(work, "lo-out")
    os.makedirs(out_dir, exist_ok=True)
    done = subprocess.run([soffice, "--headless", "--norestore", "--nolockcheck",
                           "-env:UserInstallation=file://" + os.path.join(work, "lo-profile"),
                           "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
                           "--outdir", out_dir, xls],
                          capture_output=True, text=True, timeout=900)
    seen = os.path.join(out_dir, os.path.splitext(os.path.basename(xls))[0] + ".csv")
    if done.returncode != 0 or not os.path.exists(seen):
        fail(f"LibreOffice wrote no CSV (exit {done.returncode}): {done.stderr.strip()}")
    with open(seen, encoding="utf-8") as f:
        # LibreOffice quotes every text cell; the texts themselves hold no quotes.
        got = f.read().replace('"', "").splitlines()
    with open(csv, encoding="ascii") as f:
        expected = f.read().splitlines()
    if len(got) != len(expected):
        fail(f"LibreOffice shows {len(got)} rows, expected {len(expected)}")
    for r, (a, b) in enumerate(zip(got, expected)):
        if a != b:
            fail(f"LibreOffice row {r}: {a[:80]!r}... expected {b[:80]!r}...")
    print(f"ok   LibreOffice: all {len(got)} rows equal the input")


def check_one_row_more(cli, work):
    import xlrd
    folder = os.path.join(work, "rows")
    os.makedirs(folder)
    csv = os.path.join(folder, "in.csv")
    write_csv(csv, ROWS + 1, 2)
    xls = os.path.join(folder, "out.xls")
    rc, err, _ = export(cli, csv, xls)
    if rc != 0:
        fail(f"rows: exporting {ROWS + 1} lines failed (exit {rc}): {err}")
    book = xlrd.open_workbook(xls)
    shapes = [(s.name, s.nrows) for s in book.sheets()]
    if shapes != [("Sheet1", ROWS), ("Sheet1 (2)", 2)]:
        fail(f"rows: xlrd sees sheets {shapes}, expected Sheet1: {ROWS}, Sheet1 (2): 2")
    second = book.sheet_by_index(1)
    expected = [[text(0, c) for c in range(2)], [text(ROWS, c) for c in range(2)]]
    got = [second.row_values(r) for r in range(2)]
    if got != expected:
        fail(f"rows: the second sheet holds {got}, expected {expected}")
    print("ok   rows: one line more goes on on sheet \"Sheet1 (2)\" after the header line")


def check_refused(cli, work, name, rows, cols, wide_row, message):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    csv = os.path.join(folder, "in.csv")
    write_csv(csv, rows, cols, wide_row)
    message = message.replace("{csv}", csv)
    xls = os.path.join(folder, "out.xls")
    rc, err, _ = export(cli, csv, xls)
    if rc == 0:
        fail(f"{name}: the export succeeded")
    if message not in err:
        fail(f"{name}: expected {message!r} in the error, got {err!r}")
    left = sorted(set(os.listdir(folder)) - {"in.csv"})
    if left:
        fail(f"{name}: the failed export left {left}")
    print(f"ok   {name}: refused with {message!r}, nothing left behind")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    work = tempfile.mkdtemp(prefix="limits-", dir=args.work)
    try:
        csv = os.path.join(work, "full.csv")
        write_csv(csv, ROWS, COLS)
        xls = os.path.join(work, "full.xls")
        rc, err, seconds = export(args.cli, csv, xls)
        if rc != 0:
            fail(f"exporting {ROWS} x {COLS} cells failed (exit {rc}): {err}")
        print(f"ok   exported {ROWS} x {COLS} cells in {seconds:.1f} s "
              f"({os.path.getsize(xls) / 1e6:.0f} MB)")
        check_xlrd(xls)
        check_libreoffice(xls, csv, work)
        check_one_row_more(args.cli, work)
        check_refused(args.cli, work, "columns", 10, COLS, 5,
                      'Line 6 of "{csv}" has more than 256 fields; '
                      'an .xls sheet holds at most 256 columns')
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
