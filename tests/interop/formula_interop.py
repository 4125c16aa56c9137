#!/usr/bin/python3
"""Formula cells written by `quarvel-cli set`, read back by Apache POI and computed by LibreOffice.

    /usr/bin/python3 formula_interop.py --cli build/src/cli/quarvel-cli --work DIR
        [--build-dir DIR] [--java-lib-dir /usr/share/java] [--show]

The workbook starts as a fixture written by xlwt (the sheets "Sheet1", "Data", "My Sheet",
"O'Neil" and "Q1", the last four holding input values); `quarvel-cli set` then stores input
values and every formula of FORMULAS on "Sheet1". Then:

- olefile and xlrd (check_readers.py) open the file without complaint and see every cell, the
  formula cells with their cached result 0;
- Apache POI (PoiDump.java) renders each formula cell as the formula text we wrote, or as the
  spelling listed for it where POI spells the same formula differently;
- LibreOffice, run with a profile that recalculates formulas on load, converts the sheet to CSV
  and shows each formula's expected value (our cached results are all 0).

Exit status 0 when everything agrees, 1 otherwise. --show prints what each reader saw.
"""

import argparse
import csv
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_readers as cr  # noqa: E402

FIRST_FORMULA_ROW = 10  # formulas go to column D from row 10 on, below the input values
FORMULA_COL = 3

# Input values on Sheet1 (set by quarvel-cli, typed as the grid export types text).
SHEET1_VALUES = {
    "A1": "1", "A2": "2", "A3": "3", "A4": "4",
    "B1": "10", "B2": "20", "B3": "30",
    "C1": "abc",
}
# Input values on the fixture's other sheets (written by xlwt): sheet -> {(row, col): value}.
FIXTURE_SHEETS = [
    ("Sheet1", {}),
    ("Data", {(0, 0): 10, (1, 0): 20, (2, 0): 30, (0, 1): "text"}),
    ("My Sheet", {(0, 0): 5, (1, 1): 7}),
    ("O'Neil", {(0, 0): 100}),
    ("Q1", {(0, 0): 3}),
]

SAME = None  # POI spells the formula as we wrote it (without "=")
ERR = "error"

# (formula text, POI's spelling or SAME, value LibreOffice computes). A value is a number, a
# string, a bool (LibreOffice's CSV shows 1 and 0), or (ERR, "#N/A").
FORMULAS = [
    # Operators and precedence.
    ("=1+2*3", SAME, 7),
    ("=(1+2)*3", SAME, 9),
    ("=-2^2", SAME, 4),
    ("=2^3^2", SAME, 64),
    ("=10-4-3", SAME, 3),
    ("=7/2", SAME, 3.5),
    ("=-+A1", SAME, -1),
    ("=--A2", SAME, 2),
    ("=50%", SAME, 0.5),
    ("=A1%%", SAME, 0.0001),
    ("=-5%", SAME, -0.05),
    ("=1&2=\"12\"", SAME, True),
    ("=\"a\"&\"b\"&A1", SAME, "ab1"),
    # Comparisons.
    ("=A1=1", SAME, True),
    ("=A1<>1", SAME, False),
    ("=A1<A2", SAME, True),
    ("=A2<=A1", SAME, False),
    ("=A2>A1", SAME, True),
    ("=A1>=A2", SAME, False),
    # Literals.
    ("=\"say \"\"hi\"\"\"", SAME, 'say "hi"'),
    ("=\"\u20ac \u00e9\"", SAME, "\u20ac \u00e9"),
    ("=\"caf\u00e9\"", SAME, "caf\u00e9"),
    ("=TRUE", SAME, True),
    ("=FALSE", SAME, False),
    ("=#N/A", SAME, (ERR, "#N/A")),
    # LibreOffice reads no error literal but #N/A in .xls formulas: it shows Err:520 for them,
    # for a file POI writes too. POI reads them back as written.
    ("=#DIV/0!", SAME, (ERR, "Err:520")),
    ("=ISERROR(#VALUE!)", SAME, (ERR, "Err:520")),
    ("=1/0", SAME, (ERR, "#DIV/0!")),
    ("=65536+0.5", SAME, 65536.5),
    ("=1E3", "1000", 1000),
    ("=.5*4", "0.5*4", 2),
    # Functions: no, one, optional and many arguments; missing arguments; nesting.
    ("=PI()", SAME, math.pi),
    ("=NA()", SAME, (ERR, "#N/A")),
    ("=TRUE()", SAME, True),
    ("=NOW()>0", SAME, True),
    ("=ABS(-5)", SAME, 5),
    ("=SQRT(16)", SAME, 4),
    ("=LEN(C1)", SAME, 3),
    ("=LOG(100)", SAME, 2),
    ("=LOG(8,2)", SAME, 3),
    ("=LEFT(\"hello\")", SAME, "h"),
    ("=LEFT(\"hello\",3)", SAME, "hel"),
    ("=ROUND(2.567,2)", SAME, 2.57),
    ("=SUM(1,2,3,4,5,6,7,8,9,10)", SAME, 55),
    ("=MAX(A1:A3,B1:B3,7)", SAME, 30),
    # POI spells a missing argument as one space.
    ("=IF(A1>5,,2)", "IF(A1>5, ,2)", 2),
    ("=IF(A1<5,,2)", "IF(A1<5, ,2)", 0),
    ("=ROUND(2.5,)", "ROUND(2.5, )", 3),
    ("=SUM(ABS(-1),MAX(1,ROUND(2.4,0)),IF(TRUE,3))", SAME, 6),
    ("=IF(A1,\"yes\",\"no\")", SAME, "yes"),
    ("=CHOOSE(2,A1,A2,A3)", SAME, 2),
    ("=INDEX(A1:B3,2,2)", SAME, 20),
    ("=SUM(OFFSET(A1,1,0,2,1))", SAME, 5),
    ("=SUMPRODUCT(A1:A3,B1:B3)", SAME, 140),
    ("=SUM(TRANSPOSE(A1:A3))", SAME, 6),
    ("=MMULT(A1,A2)", SAME, 2),
    ("=SUM(INDIRECT(\"A1:A3\"))", SAME, 6),
    ("=VLOOKUP(2,A1:B3,2,FALSE)", SAME, 20),
    ("=CONCATENATE(\"x\",A1,C1)", SAME, "x1abc"),
    ("=AVERAGE(A1:A4)", SAME, 2.5),
    ("=ROWS(A1:B3)*10+COLUMNS(A1:B3)", SAME, 32),
    ("=MOD(7,3)", SAME, 1),
    ("=YEAR(DATE(2024,1,31))", SAME, 2024),
    ("=UPPER(\"abc\")", SAME, "ABC"),
    # References with every "$" combination, areas, whole columns and rows.
    ("=A1+$A2+A$3+$A$4", SAME, 10),
    ("=SUM(A1:B2)", SAME, 33),
    ("=SUM($A$1:$A$3)", SAME, 6),
    ("=SUM(A$1:$B3)", SAME, 66),
    # POI spells whole columns and rows as the areas they are (rows 1-65536, columns A-IV).
    ("=SUM(A:A)", "SUM(A1:A65536)", 10),
    ("=SUM($B:$B)", "SUM($B1:$B65536)", 60),
    ("=SUM(A:$B)", "SUM(A1:$B65536)", 70),
    ("=SUM(1:1)", "SUM(A1:IV1)", 11),
    ("=SUM($2:$3)", "SUM(A$2:IV$3)", 55),
    ("=SUM(2:$2)", "SUM(A2:IV$2)", 22),
    ("=B1%", SAME, 0.1),
    ("=SUM(A1:A2:B3)", SAME, 66),
    ("=SUM((A1,A2))", SAME, 3),
    # Other sheets, plain and quoted names, ranges of sheets.
    ("=Data!A1", SAME, 10),
    ("=SUM(Data!A1:A3)", SAME, 60),
    ("=SUM(Data!A:A)", "SUM(Data!A1:A65536)", 60),
    ("='My Sheet'!A1*2", SAME, 10),
    ("='My Sheet'!$B$2", SAME, 7),
    ("='O''Neil'!A1", SAME, 100),
    ("='Q1'!A1", SAME, 3),
    ("=data!b1", "Data!B1", "text"),
    # POI quotes the two names of a range of sheets each on its own.
    ("=SUM('Data:My Sheet'!A1)", "SUM(Data:'My Sheet'!A1)", 15),
    ("=SUM(Data:Data!A1:A2)", "SUM(Data!A1:A2)", 30),
    # Spaces where the grammar allows them: POI leaves space tokens out of its spelling (the
    # unit tests check their bytes).
    ("= 1 + 2", "1+2", 3),
    ("=SUM( 1 , 2 )", "SUM(1,2)", 3),
    ("=( 1 )*2", "(1)*2", 2),
    ("= (1)", "(1)", 1),
    ("=A1 %", "A1%", 0.01),
    ("=- A1", "-A1", -1),
    ("=IF( A1 ,  , 2 )", "IF(A1, ,2)", 0),
]

# Lower-case input is upper-cased by the parser; POI shows what the tokens say.
for i, (text, poi, value) in enumerate(FORMULAS):
    if poi is SAME:
        FORMULAS[i] = (text, text[1:], value)


def cell_name(row, col):
    return cr.address(row, col)


def write_fixture(path):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    for name, values in FIXTURE_SHEETS:
        sheet = book.add_sheet(name)
        for (row, col), value in values.items():
            sheet.write(row, col, value)
    book.save(path)


def run(cmd):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=cr.READER_TIMEOUT_S)
    return proc.returncode, proc.stdout, proc.stderr


def formula_cells():
    return [(FIRST_FORMULA_ROW + i, FORMULA_COL) for i in range(len(FORMULAS))]


def write_workbook(cli, path):
    if os.path.exists(path):
        os.remove(path)
    write_fixture(path)
    assignments = [f"{ref}={text}" for ref, text in SHEET1_VALUES.items()]
    for (row, col), (text, _, _) in zip(formula_cells(), FORMULAS):
        assignments.append(f"{cell_name(row, col)}={text}")
    rc, out, err = run([cli, "set", path, "--sheet", "Sheet1"] + assignments)
    if rc != 0:
        raise RuntimeError(f"quarvel-cli set failed ({rc}): {err.strip()}")


def expectation(path):
    """check_readers' expectation: every cell we wrote, formula cells as their cached 0."""
    sheets = []
    for name, values in FIXTURE_SHEETS:
        cells = []
        for (row, col), value in sorted(values.items()):
            kind = "string" if isinstance(value, str) else "number"
            cells.append([row, col, kind, value, None])
        if name == "Sheet1":
            for ref, text in SHEET1_VALUES.items():
                row, col = parse_ref(ref)
                try:
                    cells.append([row, col, "number", float(text), None])
                except ValueError:
                    cells.append([row, col, "string", text, None])
            for row, col in formula_cells():
                cells.append([row, col, "number", 0, None])
        sheets.append({"name": name, "visibility": "visible", "cells": sorted(cells)})
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"streams": {"Workbook": None}, "sheets": sheets}, f, ensure_ascii=False)


def parse_ref(ref):
    col = 0
    i = 0
    while ref[i].isalpha():
        col = col * 26 + ord(ref[i].upper()) - ord("A") + 1
        i += 1
    return int(ref[i:]) - 1, col - 1


def check_structure(xls, work, problems):
    """olefile and xlrd through check_readers: no complaint, every cell where we put it."""
    expect = os.path.join(work, "formula_expect.json")
    expectation(expect)
    # The file has streams xlwt writes beside "Workbook"; list whatever is there.
    import olefile
    with olefile.OleFileIO(xls) as ole:
        streams = {"/".join(p): None for p in ole.listdir(streams=True, storages=False)}
    with open(expect, encoding="utf-8") as f:
        data = json.load(f)
    data["streams"] = streams
    with open(expect, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False)
    report = os.path.join(work, "structure_report.json")
    rc = cr.main(["--file", xls, "--expect", expect, "--reader", "olefile", "--reader", "xlrd",
                  "--report-json", report])
    if rc != 0:
        with open(report, encoding="utf-8") as f:
            findings = json.load(f)["findings"]
        for reader, by_file in findings.items():
            for messages in by_file.values():
                problems.extend(f"{reader}: {m}" for m in messages)


def read_poi(xls, build_dir, java_lib_dir):
    classpath = cr.poi_classpath(java_lib_dir)
    classes = cr.compile_poi_dump(build_dir, classpath)
    cmd = ["java", "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC",
           "-Dorg.apache.poi.util.POILogger=PoiDump$Collector",
           "-cp", classes + ":" + classpath, "PoiDump", xls]
    rc, out, err = cr.run_process(cmd)
    if rc != 0:
        raise RuntimeError(f"PoiDump exited with {rc}: {err.strip()}")
    return json.loads(out)["files"][0]


# The xlwt fixture has no property-set streams, and `set` keeps the document's streams as they
# are; POI says so when it looks for them.
POI_FIXTURE_WARNINGS = [
    re.compile(r"^org\.apache\.poi\.POIDocument: (Document)?SummaryInformation property set "
               r"came back as null$")]


def check_poi(xls, build_dir, java_lib_dir, problems, show):
    dumped = read_poi(xls, build_dir, java_lib_dir)
    for w in dumped["warnings"]:
        if not any(p.search(w) for p in cr.POI_IGNORED_WARNINGS + POI_FIXTURE_WARNINGS):
            problems.append(f"POI logged {w}")
    if dumped["error"] is not None:
        problems.append(f"POI raised {dumped['error']}")
        return
    sheet1 = next(s for s in dumped["sheets"] if s["name"] == "Sheet1")
    formulas = {(c[0], c[1]): c[5] for c in sheet1["cells"]}
    for (row, col), (text, poi_text, _) in zip(formula_cells(), FORMULAS):
        got = formulas.get((row, col))
        if show:
            print(f"POI {cell_name(row, col)} {text!r}: {got!r}")
        if got != poi_text:
            problems.append(f"POI {cell_name(row, col)} {text!r}: expected {poi_text!r}, "
                            f"got {got!r}")


# Profile settings: recalculate every formula when a file is loaded, whatever wrote it.
RECALC_PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry"
           xmlns:xs="http://www.w3.org/2001/XMLSchema"
           xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def read_libreoffice(xls, work):
    """The CSV text of Sheet1, recalculated: {(row, col): text}."""
    soffice = shutil.which("soffice")
    if soffice is None:
        raise FileNotFoundError("soffice not found (install libreoffice-calc)")
    lo_dir = os.path.join(work, "libreoffice")
    shutil.rmtree(lo_dir, ignore_errors=True)
    user = os.path.join(lo_dir, "profile", "user")
    os.makedirs(user)
    with open(os.path.join(user, "registrymodifications.xcu"), "w", encoding="utf-8") as f:
        f.write(RECALC_PROFILE)
    out_dir = os.path.join(lo_dir, "out")
    os.makedirs(out_dir)
    source = os.path.join(lo_dir, "formulas.xls")
    shutil.copyfile(xls, source)
    cmd = [soffice, "--headless", "--norestore", "--nolockcheck",
           "-env:UserInstallation=file://" + os.path.join(lo_dir, "profile"),
           "--convert-to", cr.LIBREOFFICE_CSV_FILTER, "--outdir", out_dir, source]
    rc, out, err = cr.run_process(cmd)
    path = os.path.join(out_dir, "formulas-Sheet1.csv")
    if rc != 0 or not os.path.exists(path):
        raise RuntimeError(f"soffice failed ({rc}): {out.strip()} {err.strip()}")
    with open(path, encoding="utf-8", newline="") as f:
        return {(r, c): text for r, row in enumerate(csv.reader(f)) for c, text in enumerate(row)}


def value_matches(want, text):
    if isinstance(want, tuple):
        return text == want[1]
    if isinstance(want, bool):
        return text == ("1" if want else "0")
    if isinstance(want, (int, float)):
        try:
            got = float(text)
        except ValueError:
            return False
        return math.isclose(got, want, rel_tol=cr.CSV_NUMBER_REL_TOLERANCE, abs_tol=1e-300)
    return text == want


def check_libreoffice(xls, work, problems, show):
    grid = read_libreoffice(xls, work)
    for (row, col), (text, _, want) in zip(formula_cells(), FORMULAS):
        got = grid.get((row, col), "")
        if show:
            print(f"LibreOffice {cell_name(row, col)} {text!r}: {got!r}")
        if not value_matches(want, got):
            shown = want[1] if isinstance(want, tuple) else want
            problems.append(f"LibreOffice {cell_name(row, col)} {text!r}: expected {shown!r}, "
                            f"got {got!r}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="quarvel-cli to write the workbook with")
    parser.add_argument("--work", required=True, help="folder for the workbook and reader output")
    parser.add_argument("--build-dir", default=None, help="where to compile PoiDump.java")
    parser.add_argument("--java-lib-dir", default="/usr/share/java")
    parser.add_argument("--show", action="store_true", help="print what the readers saw")
    args = parser.parse_args(argv)

    os.makedirs(args.work, exist_ok=True)
    build_dir = args.build_dir or tempfile.mkdtemp(prefix="formula-poi-")
    xls = os.path.join(os.path.abspath(args.work), "formulas.xls")
    problems = []
    try:
        write_workbook(args.cli, xls)
        check_structure(xls, args.work, problems)
        check_poi(xls, build_dir, args.java_lib_dir, problems, args.show)
        check_libreoffice(xls, args.work, problems, args.show)
    except Exception as e:  # a reader or the writer that fails is a failure, never a skip
        problems.append(f"{type(e).__name__}: {e}")
    for p in problems:
        print(p)
    print(f"formula interop: {len(FORMULAS)} formulas, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
