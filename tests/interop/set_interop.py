#!/usr/bin/python3
"""`quarvel-cli set` seen by readers nobody here wrote.

    set_interop.py --cli quarvel-cli --build-dir DIR --work DIR table
    set_interop.py --cli quarvel-cli --build-dir DIR --work DIR corpus --corpus DIR

`table` writes a table of cell texts into a new workbook with `set` under LC_ALL=en_US.UTF-8 and
has olefile, xlrd and Apache POI check every cell's type, value and number format against what
the texts mean in that locale: numbers plain, grouped, negative, as percentages, with an
exponent and with a currency symbol; booleans; dates, times and both; dotted numbers; texts that
only look like numbers; plain and empty texts.

`corpus` runs `set` on a copy of every `biff8` file of the corpus manifest, adding a number, a
percentage, a boolean, a text, a date and a formula to the first worksheet beside what it holds.
xlrd and POI then read the original and the result: the result must hold the new cells as
meant, and without them it must look exactly like the original. Files the engine refuses by
design (the refusals of round_trip.py) must be refused by `set` too, and left as they were.

Exit status 0 when everything agrees, 1 otherwise.
"""

import argparse
import copy
import filecmp
import json
import os
import re
import shutil
import sys

import check_readers as readers
import round_trip as rt

US = {"LC_ALL": "en_US.UTF-8"}

# en_US as the C library describes it: "." decimal and "," thousand separator, "$" before the
# amount with a "-" in front for negative amounts (the second negative currency pattern), short
# date M/d/yyyy and short time h:mm AM/PM.
US_CURRENCY = "$###,###.00;[Red]-$###,###.00"
US_CURRENCY_NO_DECIMALS = "$###,###;[Red]-$###,###"
US_DATE = "M/d/yyyy"
US_TIME = "h:mm AM/PM"

# Cell text -> (type, value, number format); None: no cell at all.
TABLE = [
    ("12.5", ("number", 12.5, "General")),
    ("-7", ("number", -7, "General")),
    ("0", ("number", 0, "General")),
    ("0012", ("number", 12, "General")),
    ("-0.5", ("number", -0.5, "General")),
    ("1,234.5", ("number", 1234.5, "General")),
    ("1,234,567", ("number", 1234567, "General")),
    ("-1,234", ("number", -1234, "General")),
    ("1,5", ("number", 15, "General")),  # no grouping position to check in a short integer part
    ("12.30", ("number", 12.3, "General")),  # a number before it could be a time of day
    ("50%", ("number", 0.5, "0%")),
    ("12.5%", ("number", 0.125, "0.00%")),
    ("%7", ("number", 0.07, "0%")),
    ("1e5", ("number", 100000, "0.00E+00")),
    ("2.5E-3", ("number", 0.0025, "0.00E+00")),
    ("1.5e+3", ("number", 1500, "0.00E+00")),
    ("$12.50", ("number", 12.5, US_CURRENCY)),
    ("$12", ("number", 12, US_CURRENCY_NO_DECIMALS)),
    ("12$", ("number", 12, US_CURRENCY_NO_DECIMALS)),
    ("TRUE", ("boolean", True, "General")),
    ("false", ("boolean", False, "General")),
    ("  True ", ("boolean", True, "General")),
    ("2018-06-07", ("date", "2018-06-07", US_DATE)),
    ("6/7/2018", ("date", "2018-06-07", US_DATE)),
    ("10:15", ("date", "10:15:00", US_TIME)),
    ("2018-06-07 10:15", ("date", "2018-06-07T10:15:00", US_DATE + " " + US_TIME)),
    ("Yes", ("string", "Yes", "General")),
    ("hello world", ("string", "hello world", "General")),
    ("  padded  ", ("string", "  padded  ", "General")),
    ("", None),
    ("12a", ("string", "12a", "General")),
    ("1,23,4", ("string", "1,23,4", "General")),  # thousand separators in the wrong places
    ("12,34", ("string", "12,34", "General")),
    ("--5", ("string", "--5", "General")),
    ("1.2.3.4", ("string", "1.2.3.4", "General")),
    ("12 34", ("string", "12 34", "General")),
    ("e5", ("string", "e5", "General")),
    ("1e", ("string", "1e", "General")),
    ("+", ("string", "+", "General")),
    ("$", ("string", "$", "General")),
    ("%", ("string", "%", "General")),
    ("\u20ac5", ("string", "\u20ac5", "General")),  # not this locale's currency
    ("-$5.25", ("string", "-$5.25", "General")),  # the sign belongs after the symbol
    ("TRUE1", ("string", "TRUE1", "General")),
]

# What `corpus` adds beside a sheet's content: (row offset, text, check of the xlrd cell).
# A number format of None is not checked: a number keeps the number format of the file's XF 0,
# booleans and texts the format a new cell has there (the row's, the column's or XF 15).
ADDED = [
    (0, "12.5", ("number", 12.5, None)),
    (1, "50%", ("number", 0.5, "0%")),
    (2, "TRUE", ("boolean", 1, None)),
    (3, "added by set", ("string", "added by set", None)),
    (4, "2018-06-07", ("date", (2018, 6, 7, 0, 0, 0), US_DATE)),
    (5, "=1+2", None),  # checked through POI's formula text
]


def cell_name(row, col):
    return readers.address(row, col)


def run_set(cli, path, assignments, sheet=None):
    cmd = [cli, "set", path] + (["--sheet", sheet] if sheet else []) + assignments
    env = dict(os.environ, **US)
    return rt.run(cmd, timeout=rt.COPY_TIMEOUT, env=env)


# ---------------------------------------------------------------------------------------------
# table


def run_table(args):
    os.makedirs(args.work, exist_ok=True)
    path = os.path.join(args.work, "set_table.xls")
    if os.path.exists(path):
        os.remove(path)
    assignments = [f"{cell_name(i, 0)}={text}" for i, (text, _) in enumerate(TABLE)]
    rc, _, err = run_set(args.cli, path, assignments)
    if rc != 0:
        print(f"FAIL set exited with {rc}: {err.strip()}")
        return 1
    cells = [[i, 0, *expected] for i, (_, expected) in enumerate(TABLE) if expected is not None]
    expectation = {
        "streams": {"Workbook": None, "\u0005SummaryInformation": None,
                    "\u0005DocumentSummaryInformation": None},
        "sheets": [{"name": "Sheet1", "visibility": "visible", "cells": cells}],
    }
    expect_path = os.path.join(args.work, "set_table.json")
    with open(expect_path, "w", encoding="utf-8") as f:
        json.dump(expectation, f, indent=1, ensure_ascii=False)
    print(f"{len(TABLE)} texts, {len(cells)} cells")
    return readers.main(["--file", path, "--expect", expect_path, "--reader", "olefile",
                         "--reader", "xlrd", "--reader", "poi", "--build-dir", args.build_dir,
                         "--java-lib-dir", args.java_lib])


# ---------------------------------------------------------------------------------------------
# corpus


class SetCase:
    def __init__(self, label, original, work):
        self.label = label
        self.original = os.path.abspath(original)
        self.result = os.path.join(work, "results", re.sub(r"[^A-Za-z0-9_.-]", "_", label))
        self.problems = []
        self.notes = []
        self.refusal = None
        self.known = {}
        self.sheet = None  # (index, name) of the sheet written to
        self.added = []  # (row, col, text, expected)


def first_worksheet(cli, path):
    """(index, name, last row, last column) of the first worksheet, from quarvel-cli dump."""
    rc, out, err = rt.run([cli, "dump", path], timeout=rt.COPY_TIMEOUT)
    if rc != 0:
        raise RuntimeError(f"dump failed: {err.strip()}")
    for index, sheet in enumerate(json.loads(out)["sheets"]):
        if sheet.get("type") != "worksheet":
            continue
        last_row = last_col = -1
        for cell in sheet.get("cells", []):
            row, col = ref_to_cell(cell["ref"])
            last_row, last_col = max(last_row, row), max(last_col, col)
        return index, sheet["name"], last_row, last_col
    return None


def ref_to_cell(ref):
    m = re.fullmatch(r"([A-Z]+)(\d+)", ref)
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - ord("A") + 1
    return int(m.group(2)) - 1, col - 1


def plan_cells(case, last_row, last_col):
    """New cells to the right of the sheet's content, or below it when it reaches column IV."""
    if last_col + 2 <= 255:
        spots = [(offset, last_col + 2) for offset, _, _ in ADDED]
    else:
        spots = [(last_row + 2 + offset, 0) for offset, _, _ in ADDED]
    case.added = [(row, col, text, expected)
                  for (row, col), (_, text, expected) in zip(spots, ADDED)]


def without_added_xlrd(view, sheet_index, added, original_rows):
    view = copy.deepcopy(view)
    sheet = view["sheets"][sheet_index]
    for row, col, _, _ in added:
        sheet["cells"].pop(cell_name(row, col), None)
    last_new_row = max(row for row, _, _, _ in added)
    for key in list(sheet["rows"]):
        if key not in original_rows and int(key) <= last_new_row:
            del sheet["rows"][key]
    return view


def without_added_poi(view, sheet_index, added, original_rows):
    view = copy.deepcopy(view)
    sheet = view["sheets"][sheet_index]
    spots = {(row, col) for row, col, _, _ in added}
    if isinstance(sheet.get("cells"), list):
        sheet["cells"] = [c for c in sheet["cells"] if (c[0], c[1]) not in spots]
    last_new_row = max(row for row, _, _, _ in added)
    if isinstance(sheet.get("rows"), list):
        sheet["rows"] = [r for r in sheet["rows"]
                         if r[0] in original_rows or r[0] > last_new_row]
    return view


def check_added_xlrd(case, view, datemode):
    import xlrd
    cells = view["sheets"][case.sheet[0]]["cells"]
    for row, col, text, expected in case.added:
        if expected is None:
            continue
        got = cells.get(cell_name(row, col))
        if got is None:
            case.problems.append(f"xlrd: no cell {cell_name(row, col)} for {text!r}")
            continue
        type_, value, fmt = expected
        if type_ == "date":
            ok = got[0] == "date" and xlrd.xldate_as_tuple(got[1], datemode) == value
        else:
            ok = got[0] == type_ and got[1] == value
        if not ok or (fmt is not None and got[2] != fmt):
            case.problems.append(f"xlrd: {cell_name(row, col)} for {text!r} is {got[:3]}, "
                                 f"expected {[type_, value, fmt]}")


def check_added_poi(case, view):
    cells = {(c[0], c[1]): c for c in view["sheets"][case.sheet[0]]["cells"]}
    for row, col, text, expected in case.added:
        got = cells.get((row, col))
        if got is None:
            case.problems.append(f"poi: no cell {cell_name(row, col)} for {text!r}")
        elif text.startswith("=") and got[5] != text[1:]:
            case.problems.append(f"poi: {cell_name(row, col)} holds formula {got[5]!r}, "
                                 f"expected {text[1:]!r}")


def run_corpus(args):
    os.makedirs(os.path.join(args.work, "results"), exist_ok=True)
    cases = []
    for row in rt.corpus_rows(args.corpus):
        case = SetCase(row["file"], os.path.join(args.corpus, row["file"]), args.work)
        entry = rt.EXCEPTIONS.get(row["file"])
        if entry is not None and entry[0] == "refused":
            case.refusal = (entry[1], entry[2])
        elif entry is not None and entry[0] == "differs":
            case.known = {r: why for r, why in entry[1].items() if r in ("xlrd", "poi")}
        cases.append(case)

    checked = []
    for case in cases:
        if os.path.exists(case.result):
            os.remove(case.result)
        shutil.copyfile(case.original, case.result)
        os.chmod(case.result, 0o644)
        if case.refusal is not None:
            rc, _, err = run_set(args.cli, case.result, ["A1=1"])
            expected = "quarvel-cli: " + rt.refusal_message(case.result, case.refusal[0])
            if rc != 1 or err.strip() != expected:
                case.problems.append(f"set: exit {rc}, {err.strip()!r}, expected the refusal "
                                     f"{expected!r}")
            if not filecmp.cmp(case.original, case.result, shallow=False):
                case.problems.append("a refused set changed the file")
            continue
        try:
            found = first_worksheet(args.cli, case.original)
        except RuntimeError as e:
            case.problems.append(str(e))
            continue
        if found is None:
            case.notes.append("no worksheet to write to")
            continue
        index, name, last_row, last_col = found
        case.sheet = (index, name)
        plan_cells(case, last_row, last_col)
        assignments = [f"{cell_name(r, c)}={text}" for r, c, text, _ in case.added]
        rc, _, err = run_set(args.cli, case.result, assignments, sheet=name)
        if rc != 0:
            case.problems.append(f"set exited with {rc}: {err.strip()}")
            continue
        checked.append(case)

    paths = [c.original for c in checked] + [c.result for c in checked]
    xlrd_results = rt.read_xlrd_all(paths)
    try:
        poi_results = rt.read_poi_all(paths, args.build_dir, args.java_lib)
    except Exception as e:  # noqa: BLE001 - a reader that fails fails every file
        poi_results = {p: (None, f"reader failed: {type(e).__name__}: {e}", []) for p in paths}

    for case in checked:
        for reader, results in (("xlrd", xlrd_results), ("poi", poi_results)):
            original, result = results[case.original], results[case.result]
            if result[1] is not None:
                if original[1] is None:
                    case.problems.append(f"{reader}: cannot open the result: {result[1]}")
                else:
                    case.notes.append(f"{reader}: cannot open the original either")
                continue
            if original[1] is not None:
                case.notes.append(f"{reader}: cannot open the original ({original[1]})")
                continue
            if reader == "xlrd":
                check_added_xlrd(case, result[0], result[0]["datemode"])
                rows = set(original[0]["sheets"][case.sheet[0]]["rows"])
                trimmed = without_added_xlrd(result[0], case.sheet[0], case.added, rows)
            else:
                check_added_poi(case, result[0])
                rows = {r[0] for r in original[0]["sheets"][case.sheet[0]].get("rows", [])}
                trimmed = without_added_poi(result[0], case.sheet[0], case.added, rows)
            problems, notes = rt.compare_reader(reader, original, (trimmed, None, result[2]))
            case.notes += notes
            if reader not in case.known:
                case.problems += problems
            elif problems:
                case.notes.append(f"{reader}: known difference ({case.known[reader]})")
    failures = 0
    for case in cases:
        status = "FAIL" if case.problems else "ok  "
        failures += bool(case.problems)
        where = f" (sheet {case.sheet[1]!r})" if case.sheet else ""
        print(f"{status} {case.label}{where}")
        for p in case.problems[:20]:
            print(f"     {p}")
        for n in case.notes:
            print(f"     note: {n}")
    print(f"{len(cases) - failures} of {len(cases)} files take the new cells and keep the rest")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="quarvel-cli to run")
    parser.add_argument("--build-dir", required=True, help="where PoiDump.java is compiled")
    parser.add_argument("--work", required=True, help="folder for the files written")
    parser.add_argument("--java-lib", default="/usr/share/java", help="folder with poi.jar")
    sub = parser.add_subparsers(dest="mode", required=True)
    sub.add_parser("table", help="a table of typed texts in a new workbook")
    corpus = sub.add_parser("corpus", help="set on every biff8 file of the corpus")
    corpus.add_argument("--corpus", required=True, help="folder with MANIFEST.tsv")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    return run_table(args) if args.mode == "table" else run_corpus(args)


if __name__ == "__main__":
    sys.exit(main())
