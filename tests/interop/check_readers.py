#!/usr/bin/python3
"""Opens .xls files with readers nobody here wrote and compares what they see with what we meant.

    /usr/bin/python3 check_readers.py --file a.xls --expect a.json [--file b.xls --expect b.json]
        [--reader NAME] [--build-dir DIR] [--report-json FILE]

Readers: olefile (the compound document), xlrd, Apache POI HSSF (through PoiDump.java, compiled
into --build-dir on first use), LibreOffice (CSV export of every sheet) and gnumeric (its native
XML, which keeps cell positions, value types, number formats and sheet visibility). Each reader
gets all files in one run where it can, because readers start slowly.

Exit status: 0 when every reader agrees with every expectation, 1 otherwise (a reader that is
missing, raises or warns counts as disagreeing), 2 for a usage error or a malformed expectation.
The expectation format is described in README.md beside this script.

Debian's Python modules (olefile, xlrd) are installed for /usr/bin/python3 only, so run it with
that interpreter.
"""

import argparse
import csv
import datetime
import io
import json
import logging
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
READERS = ["olefile", "xlrd", "poi", "libreoffice", "gnumeric"]

CELL_TYPES = {"number", "string", "boolean", "date", "error", "blank"}
VISIBILITIES = {"visible", "hidden", "very_hidden"}
ERROR_TEXTS = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"}
MAX_ROWS, MAX_COLS = 65536, 256  # BIFF8 sheet size

# A reader that is slower than this is stuck, not slow.
READER_TIMEOUT_S = 240

# Dates and times compare to the millisecond in typed readers; LibreOffice's CSV shows seconds.
DATE_TOLERANCE_DAYS = 0.001 / 86400
CSV_DATE_TOLERANCE_S = 0.5
# LibreOffice's CSV writes numbers with 15 significant digits.
CSV_NUMBER_REL_TOLERANCE = 1e-14

# POI warnings that are not about the file: Configurator logs a warning for each of its tuning
# system properties that is not set, once per JVM, whatever file is being read.
POI_IGNORED_WARNINGS = [re.compile(r"^org\.apache\.poi\.util\.Configurator: ")]

# ssconvert's stderr lines that come from the machine, not the file. Anything else fails.
GNUMERIC_IGNORED_STDERR = [
    # GTK is initialised even without a display; with a locale the C library lacks it says so and
    # falls back to C. We run ssconvert with LC_ALL=C.UTF-8, but keep this in case that is missing.
    re.compile(r"^\(ssconvert:\d+\): Gtk-WARNING \*\*: [\d:.]+: "
               r"Locale not supported by C library\.$"),
    re.compile(r"^\tUsing the fallback 'C' locale\.$"),
    # gnumeric has width tables for a few fonts only and guesses the others; naming any other
    # font is ordinary content.
    re.compile(r"^\*\* \(ssconvert:\d+\): WARNING \*\*: [\d:.]+: EXCEL : unknown widths for font "
               r"'[^']*', guessing$"),
    # Blank lines that ssconvert puts between messages.
    re.compile(r"^$"),
]

# soffice's stderr lines that come from the machine. Unknown lines are shown with a failure but
# do not make one on their own: LibreOffice reports a bad file by writing no CSV.
LIBREOFFICE_KNOWN_STDERR = [
    # LibreOffice looks for a Java runtime for extensions; the CSV export does not use Java.
    re.compile(r"^Warning: failed to launch javaldx - java may not function correctly$"),
]

# CSV filter options: field separator ",", text delimiter '"', UTF-8, start at line 1, default
# column types, language en-US, quoted fields not forced to text, special numbers detected (these
# two are import options), values not as shown, no formulas, keep spaces, all sheets (-1; needs
# LibreOffice 7.2 or later, one file per sheet named <file>-<sheet>.csv).
LIBREOFFICE_CSV_FILTER = ("csv:Text - txt - csv (StarCalc):"
                          "44,34,76,1,,1033,false,true,false,false,false,-1")


class ExpectationError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Expectations


class ExpectedCell:
    def __init__(self, row, col, type_, value, fmt):
        self.row, self.col, self.type, self.value, self.fmt = row, col, type_, value, fmt


class Expectation:
    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8") as f:
            try:
                data = json.load(f)
            except json.JSONDecodeError as e:
                raise ExpectationError(f"{path}: not JSON: {e}")
        if not isinstance(data, dict):
            raise ExpectationError(f"{path}: expected a JSON object")
        unknown = set(data) - {"streams", "sheets", "date1904"}
        if unknown:
            raise ExpectationError(f"{path}: unknown keys {sorted(unknown)}")
        for key in ("streams", "sheets"):
            if key not in data:
                raise ExpectationError(f"{path}: \"{key}\" is required")

        self.streams = data["streams"]
        if not isinstance(self.streams, dict) or not self.streams:
            raise ExpectationError(f"{path}: \"streams\" must be an object naming the streams")
        for name, size in self.streams.items():
            if size is not None and (not isinstance(size, int) or isinstance(size, bool)
                                     or size < 0):
                raise ExpectationError(f"{path}: stream {name!r}: size must be a number or null")

        self.date1904 = data.get("date1904", False)
        if not isinstance(self.date1904, bool):
            raise ExpectationError(f"{path}: \"date1904\" must be true or false")

        if not isinstance(data["sheets"], list) or not data["sheets"]:
            raise ExpectationError(f"{path}: \"sheets\" must be a non-empty list")
        self.sheets = []
        for i, sheet in enumerate(data["sheets"]):
            where = f"{path}: sheets[{i}]"
            if not isinstance(sheet, dict) or set(sheet) != {"name", "visibility", "cells"}:
                raise ExpectationError(
                    f"{where}: needs exactly \"name\", \"visibility\", \"cells\"")
            if not isinstance(sheet["name"], str) or not sheet["name"]:
                raise ExpectationError(f"{where}: \"name\" must be a non-empty string")
            if sheet["visibility"] not in VISIBILITIES:
                raise ExpectationError(
                    f"{where}: \"visibility\" must be one of {sorted(VISIBILITIES)}")
            if not isinstance(sheet["cells"], list):
                raise ExpectationError(f"{where}: \"cells\" must be a list")
            cells = {}
            for j, cell in enumerate(sheet["cells"]):
                c = self._cell(cell, f"{where}.cells[{j}]", self.date1904)
                if (c.row, c.col) in cells:
                    raise ExpectationError(f"{where}: {address(c.row, c.col)} listed twice")
                cells[(c.row, c.col)] = c
            self.sheets.append({"name": sheet["name"], "visibility": sheet["visibility"],
                                "cells": cells})

    @staticmethod
    def _date(text, date1904, where):
        problem = ExpectationError(f"{where}: a date is an ISO text without a zone: 2024-03-01, "
                                   "2024-03-01T13:45:00, or 13:45:00 for a time alone")
        try:
            value = datetime.datetime.fromisoformat(text)
        except ValueError:
            try:
                # A time alone lies on day 0 of the date system.
                t = datetime.time.fromisoformat(text)
            except ValueError:
                raise problem
            day0 = datetime.date(1904, 1, 1) if date1904 else datetime.date(1899, 12, 31)
            value = datetime.datetime.combine(day0, t)
        if value.tzinfo is not None:
            raise problem
        return value

    @staticmethod
    def _cell(cell, where, date1904):
        if not isinstance(cell, list) or len(cell) != 5:
            raise ExpectationError(f"{where}: a cell is [row, col, type, value, format]")
        row, col, type_, value, fmt = cell
        for v, limit, what in ((row, MAX_ROWS, "row"), (col, MAX_COLS, "col")):
            if not isinstance(v, int) or isinstance(v, bool) or not 0 <= v < limit:
                raise ExpectationError(f"{where}: {what} must be an integer in 0..{limit - 1}")
        if type_ not in CELL_TYPES:
            raise ExpectationError(f"{where}: type must be one of {sorted(CELL_TYPES)}")
        ok = {
            "number": isinstance(value, (int, float)) and not isinstance(value, bool),
            "string": isinstance(value, str),
            "boolean": isinstance(value, bool),
            "date": isinstance(value, str),
            "error": isinstance(value, str) and value in ERROR_TEXTS,
            "blank": value is None,
        }[type_]
        if not ok:
            raise ExpectationError(f"{where}: value {value!r} does not fit type {type_}")
        if type_ == "date":
            value = Expectation._date(value, date1904, where)
        if fmt is not None and not isinstance(fmt, str):
            raise ExpectationError(f"{where}: format must be a string or null")
        return ExpectedCell(row, col, type_, value, fmt)


# ---------------------------------------------------------------------------------------------
# Helpers


def address(row, col):
    letters = ""
    col += 1
    while col:
        col, rem = divmod(col - 1, 26)
        letters = chr(ord("A") + rem) + letters
    return f"{letters}{row + 1}"


def date_serial(dt, date1904):
    """The day number a workbook stores for dt, with the time as the fraction."""
    if date1904:
        base = datetime.datetime(1904, 1, 1)
    else:
        # 1900 system: day 1 is 1900-01-01 and day 60 the 29 February 1900 that never was, so
        # from 1 March 1900 on, counting from 1899-12-30 gives the stored number.
        base = datetime.datetime(1899, 12, 30)
        if dt < datetime.datetime(1900, 3, 1):
            base = datetime.datetime(1899, 12, 31)
    return (dt - base) / datetime.timedelta(days=1)


def serial_to_text(serial, date1904):
    try:
        base = datetime.datetime(1904, 1, 1) if date1904 else datetime.datetime(1899, 12, 30)
        if not date1904 and serial < 61:
            base = datetime.datetime(1899, 12, 31)
        return (base + datetime.timedelta(days=serial)).isoformat(timespec="milliseconds")
    except (OverflowError, ValueError, TypeError):
        return "?"


def describe_expected(c, date1904):
    if c.type == "date":
        return f"date {c.value.isoformat()} (serial {date_serial(c.value, date1904)!r})"
    if c.type == "blank":
        return "blank"
    return f"{c.type} {json.dumps(c.value, ensure_ascii=False)}"


def describe_got(type_, value, date1904):
    if type_ == "date" and isinstance(value, (int, float)):
        return f"date {serial_to_text(value, date1904)} (serial {value!r})"
    if type_ == "blank":
        return "blank"
    return f"{type_} {json.dumps(value, ensure_ascii=False)}"


def same_number(a, b):
    return isinstance(a, (int, float)) and not isinstance(a, bool) and float(a) == float(b)


def run_process(cmd, timeout=READER_TIMEOUT_S, env=None):
    """Runs cmd; returns (returncode, stdout, stderr) or raises OSError/TimeoutExpired."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, env=env, start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, 9)
        proc.communicate()
        raise
    return proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


class Findings:
    """What each reader got wrong, per file."""

    def __init__(self, count):
        self.count = count
        self.by_reader = {}

    def add(self, reader, index, message):
        self.by_reader.setdefault(reader, {}).setdefault(index, []).append(message)

    def add_all(self, reader, message):
        for i in range(self.count):
            self.add(reader, i, message)

    def get(self, reader, index):
        return self.by_reader.get(reader, {}).get(index, [])


# ---------------------------------------------------------------------------------------------
# Shared comparison of a typed reader's view: {"date1904": bool|None, "sheets": [{"name",
# "visibility", "cells": {(row, col): (type, value, format)}, "format_at": callable|None}]}


def compare_view(exp, view, report, *, sees_blanks=True, dates_as_numbers=False,
                 normalize_format=lambda f: f):
    if view.get("date1904") is not None and view["date1904"] != exp.date1904:
        report(f"date system: expected {'1904' if exp.date1904 else '1900'}, "
               f"got {'1904' if view['date1904'] else '1900'}")
    got_names = [s["name"] for s in view["sheets"]]
    exp_names = [s["name"] for s in exp.sheets]
    if got_names != exp_names:
        report(f"sheets: expected {exp_names}, got {got_names}")
    got_by_name = {s["name"]: s for s in view["sheets"]}
    for es in exp.sheets:
        gs = got_by_name.get(es["name"])
        if gs is None:
            continue
        name = es["name"]
        if gs.get("visibility") is not None and gs["visibility"] != es["visibility"]:
            report(f"sheet {name!r}: expected {es['visibility']}, got {gs['visibility']}")
        compare_cells(name, es["cells"], gs, exp.date1904, report, sees_blanks, dates_as_numbers,
                      normalize_format)


def compare_cells(sheet, expected, got_sheet, date1904, report, sees_blanks, dates_as_numbers,
                  normalize_format):
    got = got_sheet["cells"]
    format_at = got_sheet.get("format_at")
    for pos, e in sorted(expected.items()):
        where = f"{sheet}!{address(*pos)}"
        g = got.get(pos)
        if e.type == "blank" and not sees_blanks:
            if g is not None:
                report(f"{where}: expected blank, got {describe_got(g[0], g[1], date1904)}")
            elif e.fmt is not None and format_at is not None:
                check_format(where, e.fmt, format_at(*pos), normalize_format, report)
            continue
        if g is None:
            report(f"{where}: expected {describe_expected(e, date1904)}, got no cell")
            continue
        gtype, gvalue, gfmt = g
        if e.type == "date":
            want_type = "number" if dates_as_numbers else "date"
            ok = gtype == want_type and isinstance(gvalue, (int, float)) and \
                abs(gvalue - date_serial(e.value, date1904)) <= DATE_TOLERANCE_DAYS
        elif e.type == "number":
            ok = gtype == "number" and same_number(gvalue, e.value)
        elif e.type == "boolean":
            ok = gtype == "boolean" and gvalue is e.value
        elif e.type == "blank":
            ok = gtype == "blank"
        else:
            ok = gtype == e.type and gvalue == e.value
        if not ok:
            report(f"{where}: expected {describe_expected(e, date1904)}, "
                   f"got {describe_got(gtype, gvalue, date1904)}")
        if e.fmt is not None:
            check_format(where, e.fmt, gfmt, normalize_format, report)
    for pos in sorted(set(got) - set(expected)):
        g = got[pos]
        report(f"{sheet}!{address(*pos)}: expected no cell, "
               f"got {describe_got(g[0], g[1], date1904)}")


def check_format(where, want, got, normalize_format, report):
    if got is None or normalize_format(got) != want:
        report(f"{where}: expected number format {want!r}, got {got!r}")


# ---------------------------------------------------------------------------------------------
# olefile: the compound document


class _Capture(logging.Handler):
    def __init__(self):
        super().__init__(logging.WARNING)
        self.messages = []

    def emit(self, record):
        self.messages.append(f"{record.levelname}: {record.getMessage()}")


def read_olefile(cases, findings, workdir):
    try:
        import olefile
    except ImportError as e:
        findings.add_all("olefile", f"reader missing: cannot import olefile ({e}); "
                                    "run with /usr/bin/python3 and install python3-olefile")
        return
    logger = logging.getLogger("olefile")
    for i, case in enumerate(cases):
        report = lambda msg, i=i: findings.add("olefile", i, msg)
        capture = _Capture()
        old_level = logger.level
        logger.addHandler(capture)
        logger.setLevel(logging.WARNING)
        try:
            check_ole(olefile, case, report)
        except Exception as e:  # any complaint from the reader is a finding
            report(f"raised {type(e).__name__}: {e}")
        finally:
            logger.removeHandler(capture)
            logger.setLevel(old_level)
        for m in capture.messages:
            report(f"logged {m}")


def check_ole(olefile, case, report):
    if not olefile.isOleFile(case["file"]):
        report("not a compound document")
        return
    # Defects from DEFECT_INCORRECT up raise; lesser ones land in parsing_issues and the log.
    ole = olefile.OleFileIO(case["file"], raise_defects=olefile.DEFECT_INCORRECT)
    try:
        for exc_type, message in getattr(ole, "parsing_issues", []):
            report(f"parsing issue {exc_type.__name__}: {message}")
        streams, storages = {}, set()
        for entry in ole.listdir(streams=True, storages=True):
            name = "/".join(entry)
            if ole.get_type(entry) == olefile.STGTY_STREAM:
                size = ole.get_size(entry)
                # Reading the whole stream walks its sector chain.
                with ole.openstream(entry) as s:
                    data = s.read()
                if len(data) != size:
                    report(f"stream {name!r}: directory says {size} bytes, chain holds {len(data)}")
                streams[name] = size
            else:
                storages.add(name)
        # Parses the two property set streams when present.
        ole.get_metadata()
    finally:
        ole.close()
    exp = case["expect"]
    for name, size in exp.streams.items():
        if name not in streams:
            report(f"stream {name!r}: missing")
        elif size is not None and streams[name] != size:
            report(f"stream {name!r}: expected {size} bytes, got {streams[name]}")
    for name in sorted(set(streams) - set(exp.streams)):
        report(f"stream {name!r}: not expected ({streams[name]} bytes)")
    parents = {"/".join(n.split("/")[:k]) for n in exp.streams for k in range(1, n.count("/") + 1)}
    for name in sorted(storages - parents):
        report(f"storage {name!r}: not expected")


# ---------------------------------------------------------------------------------------------
# xlrd


XLRD_TYPES = {1: "string", 2: "number", 3: "date", 4: "boolean", 5: "error", 6: "blank"}


def read_xlrd(cases, findings, workdir):
    try:
        import xlrd
    except ImportError as e:
        findings.add_all("xlrd", f"reader missing: cannot import xlrd ({e}); "
                                 "run with /usr/bin/python3 and install python3-xlrd")
        return
    for i, case in enumerate(cases):
        report = lambda msg, i=i: findings.add("xlrd", i, msg)
        log = io.StringIO()
        try:
            view = xlrd_view(xlrd, case["file"], log, report)
        except Exception as e:
            report(f"raised {type(e).__name__}: {e}")
            view = None
        # xlrd writes what it works around to the log file; its complaints say WARNING or
        # start with "***".
        for line in log.getvalue().splitlines():
            if "WARNING" in line or line.lstrip().startswith("***"):
                report(f"logged {line.strip()}")
        if view is not None:
            compare_view(case["expect"], view, report)


def xlrd_row_cells(sh, r):
    """(column, ctype, value, XF index) of the cells of row r that are not padding. Read by
    types and values rather than sh.row(r), which makes a Cell object for every column of the
    widest row (millions in some files)."""
    types, values = sh.row_types(r), sh.row_values(r)
    return [(c, types[c], values[c], sh.cell_xf_index(r, c))
            for c, t in enumerate(types) if t != 0]  # 0: XL_CELL_EMPTY


def xlrd_view(xlrd, path, log, report):
    book = xlrd.open_workbook(path, formatting_info=True, logfile=log, verbosity=0)
    if book.biff_version != 80:
        report(f"BIFF version {book.biff_version}, expected 80 (BIFF8)")
    sheets = []
    for sh in book.sheets():
        cells = {}
        for r in range(sh.nrows):
            for c, ctype, value, xf_index in xlrd_row_cells(sh, r):
                type_ = XLRD_TYPES.get(ctype, f"ctype {ctype}")
                if ctype == xlrd.XL_CELL_BOOLEAN:
                    value = bool(value)
                elif ctype == xlrd.XL_CELL_ERROR:
                    value = xlrd.error_text_from_code.get(value, f"#code {value}")
                elif ctype == xlrd.XL_CELL_BLANK:
                    value = None
                xf = book.xf_list[xf_index]
                cells[(r, c)] = (type_, value, book.format_map[xf.format_key].format_str)
        sheets.append({"name": sh.name, "cells": cells,
                       "visibility": ["visible", "hidden", "very_hidden"][sh.visibility]})
    return {"date1904": bool(book.datemode), "sheets": sheets}


# ---------------------------------------------------------------------------------------------
# Apache POI HSSF through PoiDump.java


POI_JARS = ["poi.jar", "commons-collections4.jar", "commons-math3.jar", "commons-codec.jar"]
POI_REQUIRED_JARS = {"poi.jar", "commons-collections4.jar"}


def poi_classpath(java_lib_dir):
    missing = [j for j in POI_REQUIRED_JARS if not os.path.exists(os.path.join(java_lib_dir, j))]
    if missing:
        raise FileNotFoundError(
            f"{', '.join(missing)} not in {java_lib_dir} (install libapache-poi-java)")
    return ":".join(os.path.join(java_lib_dir, j) for j in POI_JARS
                    if os.path.exists(os.path.join(java_lib_dir, j)))


def compile_poi_dump(build_dir, classpath):
    """Compiles PoiDump.java into build_dir unless its classes are newer than the source."""
    source = os.path.join(HERE, "PoiDump.java")
    classes = os.path.join(build_dir, "poi-dump")
    main_class = os.path.join(classes, "PoiDump.class")
    if os.path.exists(main_class) and os.path.getmtime(main_class) >= os.path.getmtime(source):
        return classes
    javac = shutil.which("javac")
    if javac is None:
        raise FileNotFoundError("javac not found (install a JDK)")
    os.makedirs(build_dir, exist_ok=True)
    # Compile aside and move the classes in, so tests running at once never see half a build.
    staging = tempfile.mkdtemp(prefix="poi-dump-", dir=build_dir)
    try:
        rc, out, err = run_process([javac, "-nowarn", "-encoding", "UTF-8", "-cp", classpath,
                                    "-d", staging, source])
        if rc != 0:
            raise RuntimeError(f"javac failed:\n{out}{err}")
        os.makedirs(classes, exist_ok=True)
        for name in os.listdir(staging):
            os.replace(os.path.join(staging, name), os.path.join(classes, name))
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    return classes


def read_poi(cases, findings, workdir, build_dir, java_lib_dir):
    try:
        classpath = poi_classpath(java_lib_dir)
        classes = compile_poi_dump(build_dir, classpath)
        java = shutil.which("java")
        if java is None:
            raise FileNotFoundError("java not found (install a JDK)")
        cmd = [java, "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC",
               "-Dorg.apache.poi.util.POILogger=PoiDump$Collector",
               "-cp", classes + ":" + classpath, "PoiDump"] + [c["file"] for c in cases]
        rc, out, err = run_process(cmd)
        if rc != 0:
            raise RuntimeError(f"PoiDump exited with {rc}:\n{err.strip()}")
        dumped = json.loads(out)["files"]
        if [d["path"] for d in dumped] != [c["file"] for c in cases]:
            raise RuntimeError("PoiDump did not report every file")
    except Exception as e:
        findings.add_all("poi", f"reader failed: {type(e).__name__}: {e}")
        return
    for i, (case, d) in enumerate(zip(cases, dumped)):
        report = lambda msg, i=i: findings.add("poi", i, msg)
        for w in d["warnings"]:
            if not any(p.search(w) for p in POI_IGNORED_WARNINGS):
                report(f"logged {w}")
        if d["error"] is not None:
            report(f"raised {d['error']}")
            continue
        # POI reads the property sets lazily and returns null for one it cannot parse.
        for stream, parsed in d["property_sets"].items():
            if stream in case["expect"].streams and not parsed:
                report(f"stream {stream!r}: not a readable property set")
        sheets = []
        for s in d["sheets"]:
            cells = {}
            for row, col, type_, value, fmt, formula in s["cells"]:
                cells[(row, col)] = (type_, value, fmt)
            sheets.append({"name": s["name"], "visibility": s["visibility"], "cells": cells})
        compare_view(case["expect"], {"date1904": d["date1904"], "sheets": sheets}, report)


# ---------------------------------------------------------------------------------------------
# LibreOffice: every sheet of every file to CSV in one soffice run


def read_libreoffice(cases, findings, workdir):
    soffice = shutil.which("soffice")
    if soffice is None:
        findings.add_all("libreoffice",
                         "reader missing: soffice not found (install libreoffice-calc)")
        return
    lo_dir = os.path.join(workdir, "libreoffice")
    in_dir, out_dir = os.path.join(lo_dir, "in"), os.path.join(lo_dir, "out")
    os.makedirs(in_dir)
    os.makedirs(out_dir)
    # Output files are named after the input, so each input gets a name of its own.
    inputs = []
    for i, case in enumerate(cases):
        dst = os.path.join(in_dir, f"f{i}.xls")
        shutil.copyfile(case["file"], dst)
        inputs.append(dst)
    cmd = [soffice, "--headless", "--norestore", "--nolockcheck",
           "-env:UserInstallation=file://" + os.path.join(lo_dir, "profile"),
           "--convert-to", LIBREOFFICE_CSV_FILTER, "--outdir", out_dir] + inputs
    try:
        rc, out, err = run_process(cmd)
    except (OSError, subprocess.TimeoutExpired) as e:
        findings.add_all("libreoffice", f"reader failed: {type(e).__name__}: {e}")
        return
    unknown_err = [l for l in err.splitlines()
                   if l.strip() and not any(p.search(l) for p in LIBREOFFICE_KNOWN_STDERR)]
    if rc != 0:
        findings.add_all("libreoffice", f"soffice exited with {rc}: {' | '.join(unknown_err)}")
        return

    # soffice names each sheet it writes, in sheet order: "Writing sheet NAME -> PATH".
    written = {}
    for line in out.splitlines():
        m = re.match(r"^Writing sheet (.*) -> (.*)$", line)
        if m:
            name, path = m.group(1), m.group(2)
            idx = re.match(r"^f(\d+)-", os.path.basename(path))
            if idx:
                written.setdefault(int(idx.group(1)), []).append((name, path))
    for i, case in enumerate(cases):
        report = lambda msg, i=i: findings.add("libreoffice", i, msg)
        sheets = written.get(i, [])
        if not sheets:
            made = sorted(n for n in os.listdir(out_dir) if re.match(rf"^f{i}[-.]", n))
            if f"f{i}.csv" in made:
                report("a single CSV for the whole file: LibreOffice before 7.2 cannot export "
                       "every sheet")
            elif made:
                report(f"soffice wrote {made} but did not say which sheet is which")
            else:
                report("conversion failed or produced no file" +
                       (": " + " | ".join(unknown_err) if unknown_err else ""))
            continue
        missing = [p for _, p in sheets if not os.path.exists(p)]
        if missing:
            report(f"announced but not written: {missing}")
            continue
        got_names = [n for n, _ in sheets]
        exp_names = [s["name"] for s in case["expect"].sheets]
        if got_names != exp_names:
            report(f"sheets: expected {exp_names}, got {got_names}")
        by_name = dict(sheets)
        for es in case["expect"].sheets:
            if es["name"] in by_name:
                with open(by_name[es["name"]], encoding="utf-8", newline="") as f:
                    grid = {(r, c): text for r, row in enumerate(csv.reader(f))
                            for c, text in enumerate(row) if text != ""}
                compare_csv(es, grid, case["expect"].date1904, report)


def compare_csv(es, grid, date1904, report):
    """Compares LibreOffice's CSV text of one sheet: values, not types or formats."""
    name = es["name"]
    for pos, e in sorted(es["cells"].items()):
        where = f"{name}!{address(*pos)}"
        text = grid.get(pos, "")
        if not csv_text_matches(e, text, date1904):
            report(f"{where}: expected {describe_expected(e, date1904)}, got text {text!r}")
    for pos in sorted(set(grid) - set(es["cells"])):
        report(f"{name}!{address(*pos)}: expected no cell, got text {grid[pos]!r}")


def csv_text_matches(e, text, date1904):
    if e.type == "number":
        return csv_number_matches(e.value, text)
    if e.type == "boolean":
        # Without "as shown", LibreOffice writes a boolean as the number it stores.
        return text in (("1", "TRUE") if e.value else ("0", "FALSE"))
    if e.type == "date":
        return csv_date_matches(e.value, text, date1904)
    if e.type == "blank":
        return text == ""
    return text == e.value


# Even without "as shown", LibreOffice writes dates, times and percentages through the cell's
# format: ISO-like date formats as written, other dates as the en-US short date (03/01/2024, with
# " 13:45:30" when the format has a time), times as "05:47:13 PM", elapsed times as "36:00:00".
_CSV_DATE_PATTERNS = ["%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d",
                      "%m/%d/%Y %H:%M:%S", "%m/%d/%Y %H:%M", "%m/%d/%Y"]
_CSV_TIME = re.compile(r"^(\d+):(\d\d)(?::(\d\d))?(?: (AM|PM))?$")


def csv_number_matches(want, text):
    try:
        if text.endswith("%"):
            # Shown with the format's decimals: 50% stands for anything from 0.495 to 0.505.
            shown = text[:-1]
            decimals = len(shown.split(".")[1]) if "." in shown else 0
            return abs(float(shown) / 100 - want) <= 0.5 * 10.0 ** -(decimals + 2) * (1 + 1e-9)
        got = float(text)
    except ValueError:
        return False
    return got == want or math.isclose(got, want, rel_tol=CSV_NUMBER_REL_TOLERANCE)


def csv_date_matches(want, text, date1904):
    for pattern in _CSV_DATE_PATTERNS:
        try:
            got = datetime.datetime.strptime(text, pattern)
        except ValueError:
            continue
        if "%H" not in pattern:
            return got.date() == want.date()
        tolerance = CSV_DATE_TOLERANCE_S if "%S" in pattern else 30
        return abs((got - want).total_seconds()) <= tolerance
    m = _CSV_TIME.match(text)
    if not m:
        return False
    hours, minutes, seconds, half = int(m.group(1)), int(m.group(2)), m.group(3), m.group(4)
    if half:
        hours = hours % 12 + (12 if half == "PM" else 0)
    shown = hours * 3600 + minutes * 60 + int(seconds or 0)
    tolerance = CSV_DATE_TOLERANCE_S if seconds else 30
    midnight = want.replace(hour=0, minute=0, second=0, microsecond=0)
    # A time of day, or an elapsed time counted from day 0.
    return abs(shown - (want - midnight).total_seconds()) <= tolerance or \
        abs(shown - date_serial(want, date1904) * 86400) <= tolerance


# ---------------------------------------------------------------------------------------------
# gnumeric: ssconvert to gnumeric's own XML, one file at a time (it starts in a few hundredths
# of a second)

GNM = "{http://www.gnumeric.org/v10.dtd}"
GNUMERIC_VISIBILITY = {"GNM_SHEET_VISIBILITY_VISIBLE": "visible",
                       "GNM_SHEET_VISIBILITY_HIDDEN": "hidden",
                       "GNM_SHEET_VISIBILITY_VERY_HIDDEN": "very_hidden"}
# gnumeric's value types: 20 boolean, 30 integer, 40 float, 50 error, 60 string.
GNUMERIC_TYPES = {"20": "boolean", "30": "number", "40": "number", "50": "error", "60": "string"}


def gnumeric_format(fmt):
    # gnumeric shows Excel's built-in date and time formats with a system locale tag in front,
    # e.g. "[$-f8f2]m/d/yy" for format 14; the tag is gnumeric's, not the file's.
    return re.sub(r"^\[\$-[fF]8[fF][0-9a-fA-F]\]", "", fmt)


def read_gnumeric(cases, findings, workdir):
    ssconvert = shutil.which("ssconvert")
    if ssconvert is None:
        findings.add_all("gnumeric", "reader missing: ssconvert not found (install gnumeric)")
        return
    env = dict(os.environ, LC_ALL="C.UTF-8")
    out_dir = os.path.join(workdir, "gnumeric")
    os.makedirs(out_dir)
    for i, case in enumerate(cases):
        report = lambda msg, i=i: findings.add("gnumeric", i, msg)
        out = os.path.join(out_dir, f"f{i}.gnumeric.xml")
        try:
            rc, _, err = run_process([ssconvert, "-T", "Gnumeric_XmlIO:sax:0", case["file"], out],
                                     env=env)
        except (OSError, subprocess.TimeoutExpired) as e:
            report(f"reader failed: {type(e).__name__}: {e}")
            continue
        for line in err.splitlines():
            if not any(p.search(line) for p in GNUMERIC_IGNORED_STDERR):
                report(f"stderr: {line}")
        if rc != 0 or not os.path.exists(out):
            made = "an" if os.path.exists(out) else "no"
            report(f"ssconvert exited with {rc} and {made} output")
            continue
        try:
            view = gnumeric_view(out)
        except Exception as e:
            report(f"unreadable output {type(e).__name__}: {e}")
            continue
        compare_view(case["expect"], view, report, sees_blanks=False, dates_as_numbers=True,
                     normalize_format=gnumeric_format)


def gnumeric_view(path):
    root = ET.parse(path).getroot()
    convention = root.find(f"{GNM}DateConvention")
    date1904 = convention is not None and convention.text.strip() == "1904"
    sheets = []
    for sheet in root.iter(f"{GNM}Sheet"):
        cells = {}
        for cell in sheet.iter(f"{GNM}Cell"):
            pos = (int(cell.get("Row")), int(cell.get("Col")))
            vtype = cell.get("ValueType")
            text = cell.text or ""
            if vtype is None:
                cells[pos] = ("formula", text, None)  # gnumeric keeps no cached value
                continue
            type_ = GNUMERIC_TYPES.get(vtype, f"ValueType {vtype}")
            value = {"number": lambda t: float(t), "boolean": lambda t: t == "TRUE"}.get(
                type_, lambda t: t)(text)
            cells[pos] = (type_, value, None)
        format_at = _style_lookup(sheet)
        cells = {pos: (t, v, format_at(*pos)) for pos, (t, v, _) in cells.items()}
        sheets.append({"name": sheet.find(f"{GNM}Name").text or "",
                       "visibility": GNUMERIC_VISIBILITY.get(sheet.get("Visibility"),
                                                             sheet.get("Visibility")),
                       "cells": cells, "format_at": format_at})
    return {"date1904": date1904, "sheets": sheets}


def _style_lookup(sheet):
    """Returns format_at(row, col) from the sheet's style regions, which tile the sheet."""
    short, tall = {}, []
    for region in sheet.iter(f"{GNM}StyleRegion"):
        r0, r1 = int(region.get("startRow")), int(region.get("endRow"))
        c0, c1 = int(region.get("startCol")), int(region.get("endCol"))
        style = region.find(f"{GNM}Style")
        entry = (r0, r1, c0, c1, style.get("Format") if style is not None else None)
        if r1 - r0 < 64:
            for r in range(r0, r1 + 1):
                short.setdefault(r, []).append(entry)
        else:
            tall.append(entry)

    def format_at(row, col):
        for r0, r1, c0, c1, fmt in short.get(row, []) + tall:
            if r0 <= row <= r1 and c0 <= col <= c1:
                return fmt
        return None
    return format_at


# ---------------------------------------------------------------------------------------------


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--file", action="append", default=[], help=".xls file to check (repeat)")
    parser.add_argument("--expect", action="append", default=[],
                        help="expectation JSON for the --file before it (repeat)")
    parser.add_argument("--reader", action="append", choices=READERS,
                        help="run only this reader (repeat for several); default all")
    parser.add_argument("--build-dir", default=None,
                        help="where to compile PoiDump.java (default: a temporary folder)")
    parser.add_argument("--java-lib-dir", default="/usr/share/java",
                        help="folder with poi.jar and its dependencies")
    parser.add_argument("--report-json", help="also write the findings as JSON to this file")
    parser.add_argument("--keep-temp", action="store_true", help="keep reader outputs")
    args = parser.parse_args(argv)
    if not args.file or len(args.file) != len(args.expect):
        parser.error("give one or more --file F --expect E pairs")

    cases = []
    for f, e in zip(args.file, args.expect):
        if not os.path.isfile(f):
            parser.error(f"no such file: {f}")
        try:
            cases.append({"file": os.path.abspath(f), "expect": Expectation(e)})
        except (OSError, ExpectationError) as err:
            print(f"check_readers: {err}", file=sys.stderr)
            return 2

    readers = [r for r in READERS if r in args.reader] if args.reader else READERS
    findings = Findings(len(cases))
    seconds = {}
    workdir = tempfile.mkdtemp(prefix="quarvel-interop-")
    build_dir = args.build_dir or os.path.join(workdir, "build")
    try:
        for reader in readers:
            start = time.monotonic()
            if reader == "olefile":
                read_olefile(cases, findings, workdir)
            elif reader == "xlrd":
                read_xlrd(cases, findings, workdir)
            elif reader == "poi":
                read_poi(cases, findings, workdir, build_dir, args.java_lib_dir)
            elif reader == "libreoffice":
                read_libreoffice(cases, findings, workdir)
            elif reader == "gnumeric":
                read_gnumeric(cases, findings, workdir)
            seconds[reader] = time.monotonic() - start
    finally:
        if args.keep_temp:
            print(f"reader outputs kept in {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)

    failed = 0
    for reader in readers:
        print(f"== {reader} ({seconds.get(reader, 0):.1f} s)")
        for i, case in enumerate(cases):
            problems = findings.get(reader, i)
            label = f"{os.path.basename(case['file'])} ({os.path.basename(case['expect'].path)})"
            print(f"  {label}: {'OK' if not problems else 'DIFFERS'}")
            for p in problems:
                print(f"    {p}")
            failed += bool(problems)
    if args.report_json:
        with open(args.report_json, "w", encoding="utf-8") as f:
            json.dump({"files": [c["file"] for c in cases], "readers": readers,
                       "findings": {r: {str(i): findings.get(r, i) for i in range(len(cases))}
                                    for r in readers}}, f, indent=1, ensure_ascii=False)
    total = len(readers) * len(cases)
    print(f"{len(readers)} readers x {len(cases)} files")
    print(f"interop: {total - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
