#!/usr/bin/python3
"""Round trip through `quarvel-cli copy`: what readers see in a copy equals what they see in the
original.

    round_trip.py --cli quarvel-cli --build-dir DIR --work DIR corpus --corpus DIR [--batch K/N]
    round_trip.py --cli quarvel-cli --build-dir DIR --work DIR generate --writer NAME
    round_trip.py --cli quarvel-cli --build-dir DIR --work DIR files FILE.xls ...
    round_trip.py --cli quarvel-cli --build-dir DIR --work DIR selftest FILE.xls

For every file: `quarvel-cli copy` writes a copy, and copying the copy must give the same bytes
again. Then four readers that nobody here wrote open the original and the copy, each reader
with all files of the run at once:

- xlrd (formatting_info=True): sheets, visibility, every cell's type, value, number format and
  cell format index, merged blocks, hyperlinks, column entries, row entries, notes, names and
  the date system;
- Apache POI HSSF (PoiDump.java --full): the same kinds of things as POI reads them, plus the
  formula texts POI renders, pictures, comments, validations and conditional formats;
- LibreOffice: the whole document as it saves it in flat ODF (every cell, style, number format,
  merged block, hyperlink, column width, row height, note, picture, chart, validation,
  conditional format and name);
- gnumeric: the whole document as ssconvert saves it in gnumeric's own XML.

Reader quirks cancel out because each reader is compared with itself. A reader that cannot open
the copy, or says more about it (warnings, errors) than about the original, fails the file.

`corpus` takes the rows of DIR/MANIFEST.tsv whose `expect` is biff8 (batch K of N, balanced by
size), apart from the EXCEPTIONS below. `generate` has POI, xlwt, LibreOffice or gnumeric write
a workbook with many features (see round_trip_samples.py), checks that the file holds them, then
does the round trip. `selftest` damages copies of a file in ways a faulty engine might and
fails unless every reader run notices.

Exit status 0 when every file survives, 1 otherwise.
"""

import argparse
import csv
import difflib
import filecmp
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

import check_readers as readers
import round_trip_samples as samples

HERE = os.path.dirname(os.path.abspath(__file__))

COPY_TIMEOUT = 60  # seconds for one quarvel-cli copy

MSG_EXCEL_INVALID = "Error reading Excel records. File invalid"
MSG_RECORD = "Error reading record"


def refusal_message(path, message):
    """What quarvel-cli says when the engine fails with `message` reading the workbook `path`."""
    return f'The file "{path}" cannot be read: {message}'


# ---------------------------------------------------------------------------------------------
# BIFF8 corpus rows left out of the round trip, with the reason. Each entry is still checked:
# `quarvel-cli copy` must refuse the file with exactly this message (after its name,
# refusal_message) and write nothing.

EXCEPTIONS = {
    # The compound document header counts a mini FAT sector that its chain does not have (and
    # the workbook stream is named "Book"); the container is refused before any record is read.
    "poi/46904.xls": ("refused", MSG_EXCEL_INVALID,
                      "header counts a mini FAT sector that its chain does not have"),
    # Written by the C# ExcelLibrary: the header counts 17 mini FAT sectors in a 7-sector file.
    "ExcelDataReader/ExcelLibrary_newdoc.xls": (
        "refused", MSG_EXCEL_INVALID, "header counts more mini FAT sectors than the file has"),
    # A record runs 18,384 bytes past the end of the workbook stream (POI refuses it too).
    "poi/61300.xls": ("refused", "End of stream reached with 18384 bytes left to read",
                      "a record runs past the end of the workbook stream"),
    # The SST counts more unique strings than it holds; the table reads exactly that many and
    # runs out of record data. Loading must not guess which strings are missing.
    "ExcelDataReader/Test_git_issue_477_sst_wrong_count.xls": (
        "refused", MSG_RECORD, "SST counts more unique strings than it holds"),
    "calamine/gh548_incorrect_sst_unique_count.xls": (
        "refused", MSG_RECORD, "SST counts more unique strings than it holds"),
}

# Files whose copy some readers see differently, by design of the engine or because of where a
# reader looks; the other readers must see no difference. Each entry is checked: a reader named
# here that stops seeing a difference fails the file until its entry goes.
XCT_CRN = ("the external-reference cache (XCT and CRN records) is dropped on loading, as the "
           "engine's record rules say; LibreOffice shows that cache as sheets of its own")
EXCEPTIONS.update({
    "poi/XRefCalc.xls": ("differs", {"libreoffice": XCT_CRN}),
    "calamine/optional_records.xls": ("differs", {"libreoffice": XCT_CRN}),
    "poi/StringContinueRecords.xls": ("differs", {"libreoffice": XCT_CRN}),
    "poi/florida_data.ashx.xls": ("differs", {"libreoffice": XCT_CRN}),
    "ExcelDataReader/StringContinuationAfterCharacterData.xls": ("differs",
                                                                 {"libreoffice": XCT_CRN}),
    # RANDBETWEEN fills a chart's data; LibreOffice recalculates it on every load and keeps the
    # values in the chart's own table, which the volatile-cell normalisation does not reach.
    "PhpSpreadsheet/chartsheet.xls": ("differs", {
        "libreoffice": "the chart's table holds RANDBETWEEN results, new on every load"}),
    # The MERGEDCELLS record stands before WINDOW2 in the original; the engine writes merged
    # cells after the window records. gnumeric widens a selection to a merged block only when it
    # knows the block already, so the cursor's selection differs (nothing else does).
    "xlrd/Formate.xls": ("differs", {
        "gnumeric": "selection widened to a merged block only when MERGEDCELLS comes first"}),
    # Spreadsheet::WriteExcel 0.x puts DEFCOLWIDTH and PROTECT after WINDOW2 and the cells after
    # them; the engine writes the cell table before the window records. gnumeric applies the
    # default width to the columns with cells only when it reads it first. (POI fails on the
    # 4-byte PROTECT record in both files.)
    "test_files/write_97.xls": ("differs", {
        "gnumeric": "DEFCOLWIDTH read after the cells widens the columns that have cells"}),
    # ROW records run to row 1,499 while DIMENSIONS covers rows 0-16 and the sheet has no
    # DEFAULTROWHEIGHT: the engine writes DIMENSIONS over its rows, which gnumeric and
    # LibreOffice take for the used area, and rows with cells but no ROW record get one of 255
    # twips, where LibreOffice's own default is 256.
    "xlrd/corrupted_error.xls": ("differs", {
        "libreoffice": "rows without ROW record: 255 twips instead of LibreOffice's default",
        "gnumeric": "DIMENSIONS written over the ROW records widens the used area"}),
    # Crystal Reports output, BIFF8 in a stream named "BOOK" (which the copy keeps): no ROW
    # records and no DEFAULTROWHEIGHT at all. The rows with cells get ROW records of 255 twips
    # in the copy, where LibreOffice (256 twips) and gnumeric (13.5 points) use defaults of
    # their own for rows without one.
    "poi/BOOK_in_capitals.xls": ("differs", {
        "libreoffice": "rows without ROW record: 255 twips instead of LibreOffice's default",
        "gnumeric": "rows without ROW record: 255 twips instead of gnumeric's default"}),
    # Rows with cells but no ROW record in a sheet whose default height is 1,026 twips: POI gives
    # such rows 255 twips in the original, and the height of the ROW record they get in the copy.
    "poi/53984.xls": ("differs", {
        "poi": "a row without ROW record shows 255 twips, not the sheet's default height"}),
})

# ---------------------------------------------------------------------------------------------
# Running things


def run(cmd, timeout=readers.READER_TIMEOUT_S, env=None):
    return readers.run_process(cmd, timeout=timeout, env=env)


def copy_workbook(cli, source, target):
    """Runs quarvel-cli copy; returns None or the problem."""
    if os.path.exists(target):
        os.remove(target)
    try:
        rc, _, err = run([cli, "copy", source, target], timeout=COPY_TIMEOUT)
    except subprocess.TimeoutExpired:
        return f"copy took more than {COPY_TIMEOUT} s"
    if rc != 0:
        return f"copy failed (exit {rc}): {err.strip()}"
    if err.strip():
        return f"copy printed {err.strip()!r}"
    if not os.path.isfile(target):
        return "copy wrote no file"
    return None


def expect_refusal(cli, source, target, message):
    if os.path.exists(target):
        os.remove(target)
    rc, _, err = run([cli, "copy", source, target], timeout=COPY_TIMEOUT)
    problems = []
    if rc != 1:
        problems.append(f"exit status {rc}, expected 1")
    expected = "quarvel-cli: " + refusal_message(source, message)
    if err.strip() != expected:
        problems.append(f"stderr {err.strip()!r}, expected {expected!r}")
    leftovers = [n for n in os.listdir(os.path.dirname(target))
                 if n == os.path.basename(target) or n.startswith("." + os.path.basename(target))]
    if leftovers:
        problems.append(f"a refused copy left {leftovers}")
    return problems


# ---------------------------------------------------------------------------------------------
# What each reader sees of one file: (view, error, warnings). The view is plain JSON data; error
# is None or the reason the reader could not open the file; warnings are what it said about it.


def xlrd_read(path):
    import io
    import xlrd
    log = io.StringIO()
    try:
        book = xlrd.open_workbook(path, formatting_info=True, logfile=log, verbosity=0)
    except Exception as e:  # noqa: BLE001 - any failure to open is a finding
        return None, f"{type(e).__name__}: {e}", xlrd_warnings(log)
    try:
        view = xlrd_view(xlrd, book)
    except Exception as e:  # noqa: BLE001
        return None, f"{type(e).__name__}: {e}", xlrd_warnings(log)
    finally:
        book.release_resources()
    return view, None, xlrd_warnings(log)


def xlrd_warnings(log):
    return [line.strip() for line in log.getvalue().splitlines()
            if "WARNING" in line or line.lstrip().startswith("***")]


def _text(value):
    # xlrd keeps hyperlink texts with their terminating zero, and 8-bit file paths as bytes.
    if isinstance(value, bytes):
        value = value.decode("latin-1")
    return (value or "").rstrip("\0")


def xlrd_view(xlrd, book):
    sheets = []
    for sh in book.sheets():
        cells = {}
        for r in range(sh.nrows):
            for c, ctype, value, xf in readers.xlrd_row_cells(sh, r):
                fmt = book.format_map[book.xf_list[xf].format_key].format_str
                cells[readers.address(r, c)] = [readers.XLRD_TYPES[ctype], value, fmt, xf]
        links = sorted([l.frowx, l.lrowx, l.fcolx, l.lcolx, l.type, _text(l.url_or_path),
                        _text(l.desc), _text(l.textmark), _text(l.quicktip)]
                       for l in sh.hyperlink_list)
        notes = {readers.address(*pos): [n.text, n.author]
                 for pos, n in sorted(sh.cell_note_map.items())}
        sheets.append({
            "name": sh.name,
            "visibility": sh.visibility,
            "cells": cells,
            "merged": sorted(list(m) for m in sh.merged_cells),
            "hyperlinks": links,
            "notes": notes,
            "columns": {str(c): [i.width, i.xf_index, i.hidden, i.outline_level, i.collapsed]
                        for c, i in sorted(sh.colinfo_map.items())},
            "rows": xlrd_rows(sh),
            "default_row_height": sh.default_row_height,
            "default_col_width": sh.defcolwidth,
            "standard_width": sh.standardwidth,
            "frozen": [sh.panes_are_frozen, sh.horz_split_pos, sh.vert_split_pos],
            "zoom": [sh.scl_mag_factor, sh.cooked_page_break_preview_mag_factor,
                     sh.cooked_normal_view_mag_factor],
            "selected": [sh.sheet_selected, sh.sheet_visible],
        })
    # xlrd leaves formula_text unset for a name whose formula it cannot evaluate.
    names = [[n.name, n.scope, n.hidden, n.builtin, n.func, n.macro,
              getattr(n, "formula_text", None)] for n in book.name_obj_list]
    return {"datemode": book.datemode, "sheets": sheets, "names": names}


def xlrd_rows(sh):
    """Rows with cells or a ROW record: [height, custom height, hidden, level, format].

    A row without a ROW record has the sheet's default height (DEFAULTROWHEIGHT, else 255
    twips), not set by hand: a ROW record written for it with that height shows the same row.
    """
    default = sh.default_row_height if sh.default_row_height is not None else 255
    rows = {}
    for r in sorted(set(range(sh.nrows)) | set(sh.rowinfo_map)):
        info = sh.rowinfo_map.get(r)
        if info is None:
            rows[str(r)] = [default, False, False, 0, None]
        else:
            rows[str(r)] = [info.height, bool(info.height_mismatch), bool(info.hidden),
                            info.outline_level,
                            info.xf_index if info.has_default_xf_index else None]
    return rows


def read_xlrd_all(paths):
    return {p: xlrd_read(p) for p in paths}


def read_poi_all(paths, build_dir, java_lib):
    classpath = readers.poi_classpath(java_lib)
    classes = readers.compile_poi_dump(build_dir, classpath)
    cmd = [shutil.which("java") or "java", "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC",
           "-Dorg.apache.poi.util.POILogger=PoiDump$Collector",
           "-cp", classes + ":" + classpath, "PoiDump", "--full"] + list(paths)
    rc, out, err = run(cmd)
    if rc != 0:
        raise RuntimeError(f"PoiDump exited with {rc}:\n{err.strip()}")
    dumped = json.loads(out)["files"]
    if [d["path"] for d in dumped] != list(paths):
        raise RuntimeError("PoiDump did not report every file")
    results = {}
    for path, d in zip(paths, dumped):
        warnings = [w for w in d.pop("warnings")
                    if not any(p.search(w) for p in readers.POI_IGNORED_WARNINGS)]
        error = d.pop("error")
        d.pop("path")
        for sheet in d.get("sheets", []):
            # The engine writes hyperlinks sorted by their first cell.
            if isinstance(sheet.get("hyperlinks"), list):
                sheet["hyperlinks"].sort(key=lambda l: [str(x) for x in l])
        results[path] = (None if error else d, error, warnings)
    return results


def read_libreoffice_all(paths, work):
    """Every file to flat ODF in one soffice run."""
    soffice = shutil.which("soffice")
    if soffice is None:
        raise RuntimeError("soffice not found (install libreoffice-calc)")
    lo_dir = tempfile.mkdtemp(prefix="lo-", dir=work)
    in_dir, out_dir = os.path.join(lo_dir, "in"), os.path.join(lo_dir, "out")
    os.makedirs(in_dir)
    os.makedirs(out_dir)
    inputs = []
    for i, path in enumerate(paths):
        dst = os.path.join(in_dir, f"f{i}.xls")  # output files are named after the input
        shutil.copyfile(path, dst)
        inputs.append(dst)
    cmd = [soffice, "--headless", "--norestore", "--nolockcheck",
           "-env:UserInstallation=file://" + os.path.join(lo_dir, "profile"),
           "--convert-to", "fods", "--outdir", out_dir] + inputs
    rc, _, err = run(cmd, timeout=900)
    said = [l for l in err.splitlines()
            if l.strip() and not any(p.search(l) for p in readers.LIBREOFFICE_KNOWN_STDERR)]
    results = {}
    for i, path in enumerate(paths):
        out = os.path.join(out_dir, f"f{i}.fods")
        if rc != 0 or not os.path.exists(out):
            results[path] = (None, f"soffice exited with {rc} and wrote no document: "
                             + " | ".join(said), [])
            continue
        with open(out, encoding="utf-8") as f:
            results[path] = (normalized_fods(f.read()), None, [])
    shutil.rmtree(lo_dir, ignore_errors=True)
    return results


def normalized_fods(document):
    """What soffice writes, without what depends on the run rather than on the file."""
    return normalized_code_names(normalized_names(normalized_volatile(normalized_fonts(document))))


# Functions soffice recalculates on every load, whatever the file caches.
_VOLATILE_CELL = re.compile(
    r'<table:table-cell([^>]*table:formula="[^"]*\b(?:NOW|TODAY|RAND|RANDBETWEEN)\([^"]*"[^>/]*)'
    r'(?:/>|>(.*?)</table:table-cell>)', re.S)
_VALUE_ATTR = re.compile(r' office:(?:value|date-value|time-value|string-value|boolean-value)='
                         r'"[^"]*"')


def normalized_volatile(document):
    """Cells whose formula calls NOW, TODAY, RAND or RANDBETWEEN without their fresh results."""
    return _VOLATILE_CELL.sub(
        lambda m: "<table:table-cell" + _VALUE_ATTR.sub("", m.group(1)) + "/>", document)


_NAMED = re.compile(r"<table:named-expressions>(.*?)</table:named-expressions>", re.S)
_NAMED_ITEM = re.compile(r"<table:named-(?:range|expression)\b[^>]*/>")


def normalized_names(document):
    """Defined names sorted, with "_" for "\\": soffice lists them in an order that depends on
    its run, and keeps a backslash in a name or replaces it, depending on what it read before in
    the same run."""
    def item(text):
        return re.sub(r'table:name="[^"]*"', lambda m: m.group(0).replace("\\", "_"), text)
    return _NAMED.sub(lambda m: "<table:named-expressions>" + "".join(
        sorted(item(i) for i in _NAMED_ITEM.findall(m.group(1)))) + "</table:named-expressions>",
        document)


_CODE_NAME = re.compile(r'<config:config-item config:name="CodeName"[^>]*>[^<]*'
                        r"</config:config-item>")


def normalized_code_names(document):
    """Without the sheets' code names: soffice makes one up for a sheet that has none, where
    the engine writes the one it gives such a sheet in a workbook with macros. Code names the
    original has are compared in the records instead (see code_names)."""
    return _CODE_NAME.sub("", document)


_FONT_FACE = re.compile(r'<style:font-face style:name="([^"]*)"([^>]*)/>')
_FONT_REF = re.compile(r'(style:font-name(?:-asian|-complex)?)="([^"]*)"')


def normalized_fonts(document):
    """The document with its font declarations named after what they declare.

    soffice numbers the declarations of one font family ("Arial", "Arial1") in the order its
    font cache met them, which depends on the files converted before in the same run.
    """
    faces = _FONT_FACE.findall(document)
    names = {name: "font(" + rest.strip() + ")" for name, rest in faces}
    declarations = sorted({f'<style:font-face style:name="{names[n]}"{r}/>' for n, r in faces})
    first = _FONT_FACE.search(document)
    if first is None:
        return document
    document = _FONT_FACE.sub("", document)
    document = document[:first.start()] + "".join(declarations) + document[first.start():]
    return _FONT_REF.sub(lambda m: f'{m.group(1)}="{names.get(m.group(2), m.group(2))}"',
                         document)


def read_gnumeric_all(paths, work):
    ssconvert = shutil.which("ssconvert")
    if ssconvert is None:
        raise RuntimeError("ssconvert not found (install gnumeric)")
    env = dict(os.environ, LC_ALL="C.UTF-8")
    out_dir = tempfile.mkdtemp(prefix="gnumeric-", dir=work)
    results = {}
    for i, path in enumerate(paths):
        out = os.path.join(out_dir, f"f{i}.gnumeric")
        rc, _, err = run([ssconvert, "-T", "Gnumeric_XmlIO:sax:0", path, out], env=env)
        said = [gnumeric_message(line) for line in err.splitlines()
                if not any(p.search(line) for p in readers.GNUMERIC_IGNORED_STDERR)]
        if rc != 0 or not os.path.exists(out):
            results[path] = (None, f"ssconvert exited with {rc}: {' | '.join(said)}", said)
            continue
        with open(out, encoding="utf-8") as f:
            results[path] = (f.read(), None, said)
    shutil.rmtree(out_dir, ignore_errors=True)
    return results


def gnumeric_message(line):
    """A line of ssconvert's stderr without what differs from run to run: the process id, the
    time and memory addresses."""
    line = re.sub(r"\(ssconvert:\d+\)", "(ssconvert)", line)
    line = re.sub(r"\d\d:\d\d:\d\d\.\d+", "", line)
    return re.sub(r"0x[0-9a-f]{6,}", "0x...", line)


READER_NAMES = ["xlrd", "poi", "libreoffice", "gnumeric"]


def read_all(paths, args):
    """{reader: {path: (view, error, warnings)}}; readers run side by side."""
    results, failures = {}, {}

    def runner(name, fn):
        try:
            results[name] = fn()
        except Exception as e:  # noqa: BLE001 - a reader that fails fails every file
            failures[name] = f"{type(e).__name__}: {e}"

    jobs = {
        "poi": lambda: read_poi_all(paths, args.build_dir, args.java_lib),
        "libreoffice": lambda: read_libreoffice_all(paths, args.work),
        "gnumeric": lambda: read_gnumeric_all(paths, args.work),
    }
    threads = [threading.Thread(target=runner, args=(n, f)) for n, f in jobs.items()]
    for t in threads:
        t.start()
    runner("xlrd", lambda: read_xlrd_all(paths))
    for t in threads:
        t.join()
    for name, reason in failures.items():
        results[name] = {p: (None, f"reader failed: {reason}", []) for p in paths}
    return results


# ---------------------------------------------------------------------------------------------
# Comparing a reader's view of the original with its view of the copy


def diff_json(a, b, notes, path="", out=None, limit=12):
    """Differences between two JSON values as "path: original X, copy Y" lines."""
    out = [] if out is None else out
    if len(out) >= limit:
        return out
    if isinstance(a, dict) and isinstance(b, dict):
        for k in list(a) + [k for k in b if k not in a]:
            if k not in b:
                out.append(f"{path}/{k}: only in the original: {short(a[k])}")
            elif k not in a:
                out.append(f"{path}/{k}: only in the copy: {short(b[k])}")
            else:
                diff_json(a[k], b[k], notes, f"{path}/{k}", out, limit)
            if len(out) >= limit:
                break
    elif isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            out.append(f"{path}: {len(a)} entries in the original, {len(b)} in the copy")
        for i, (x, y) in enumerate(zip(a, b)):
            diff_json(x, y, notes, f"{path}[{i}]", out, limit)
            if len(out) >= limit:
                break
    elif a != b or type(a) is not type(b):
        if isinstance(a, str) and a.startswith("error: ") and b != a:
            # PoiDump could not read this part of the original: nothing to compare with.
            notes.append(f"{path}: the reader cannot read this part of the original ({short(a)})")
        else:
            out.append(f"{path}: original {short(a)}, copy {short(b)}")
    return out


def short(value, width=160):
    text = json.dumps(value, ensure_ascii=False) if not isinstance(value, str) else repr(value)
    return text if len(text) <= width else text[:width] + "..."


DIFF_LINES = 12  # lines of a document difference to show
DIFF_WINDOW = 2000  # lines of each document the difference is looked for in


def diff_text(a, b, limit=None):
    """The first differing lines of two XML documents, split at their tags."""
    lines_a = a.replace("><", ">\n<").splitlines()
    lines_b = b.replace("><", ">\n<").splitlines()
    limit = limit or DIFF_LINES
    # difflib takes quadratic time on long documents, and only the first few lines of the
    # difference are shown: it gets the part from just before the first differing line, at most
    # DIFF_WINDOW lines of each document.
    first = 0
    while first < min(len(lines_a), len(lines_b)) and lines_a[first] == lines_b[first]:
        first += 1
    start = max(first - 1, 0)
    lines_a = lines_a[start:start + DIFF_WINDOW]
    lines_b = lines_b[start:start + DIFF_WINDOW]
    out = []
    for line in difflib.unified_diff(lines_a, lines_b, "original", "copy", n=1, lineterm=""):
        if line.startswith(("---", "+++")):
            continue
        out.append(short(line, 200))
        if len(out) >= limit:
            out.append("...")
            break
    return out


def compare_reader(reader, original, copy):
    """Problems and notes for one reader: (view, error, warnings) of the original and the copy."""
    view_a, error_a, warnings_a = original
    view_b, error_b, warnings_b = copy
    problems, notes = [], []
    new_warnings = [w for w in warnings_b if w not in warnings_a]
    if new_warnings:
        problems += [f"{reader}: warns about the copy only: {w}" for w in new_warnings[:5]]
    if warnings_a:
        notes.append(f"{reader}: warns about the original too ({len(warnings_a)}): "
                     f"{short(warnings_a[0])}")
    if error_b is not None:
        if error_a is None:
            problems.append(f"{reader}: cannot open the copy: {error_b}")
        elif error_a != error_b:
            notes.append(f"{reader}: cannot open the original either: it fails with {error_a}, "
                         f"the copy with {error_b}")
        else:
            notes.append(f"{reader}: cannot open the original either: {error_a}")
        return problems, notes
    if error_a is not None:
        notes.append(f"{reader}: opens the copy but not the original ({error_a})")
        return problems, notes
    if isinstance(view_a, str):
        if view_a != view_b:
            problems.append(f"{reader}: the document differs")
            problems += [f"  {line}" for line in diff_text(view_a, view_b)]
    else:
        unread = []
        differences = diff_json(view_a, view_b, unread)
        problems += [f"{reader}: {d}" for d in differences]
        notes += [f"{reader}: {n}" for n in unread]
    return problems, notes


# ---------------------------------------------------------------------------------------------
# A run over a set of files


class Case:
    def __init__(self, label, original, work):
        self.label = label
        self.original = os.path.abspath(original)
        base = re.sub(r"[^A-Za-z0-9_.-]", "_", label)
        self.copy = os.path.join(work, "copies", base)
        self.copy2 = os.path.join(work, "copies2", base)
        self.problems = []
        self.notes = []
        self.refusal = None  # (message, reason) when the copy must be refused
        self.known = {}  # reader: why it sees the copy differently


def code_names(path):
    """The CODENAME record of the globals and of each declared sheet, in stream order (None:
    none). Sections after the declared sheets are not read by anyone, the engine included."""
    names, sheets = [], 0
    for rid, data, _, depth in samples.workbook_records(path):
        if rid == 0x0809 and depth == 1:
            names.append(None)
        elif rid == 0x0085 and len(names) == 1:
            sheets += 1
        elif rid == 0x01BA and depth == 1 and names:
            names[-1] = data
    return names[:1 + sheets]


def compare_code_names(case):
    """Every code name of the original is in the copy, with its sheet."""
    original, copy = code_names(case.original), code_names(case.copy)
    if len(original) != len(copy):
        return [f"{len(original)} sections in the original, {len(copy)} in the copy"]
    return [f"section {i}: code name {a!r} of the original is {b!r} in the copy"
            for i, (a, b) in enumerate(zip(original, copy)) if a is not None and a != b]


def run_cases(cases, args):
    os.makedirs(os.path.join(args.work, "copies"), exist_ok=True)
    os.makedirs(os.path.join(args.work, "copies2"), exist_ok=True)
    started = time.monotonic()
    checked = []
    for case in cases:
        if case.refusal is not None:
            case.problems += expect_refusal(args.cli, case.original, case.copy, case.refusal[0])
            continue
        problem = copy_workbook(args.cli, case.original, case.copy)
        if problem is None:
            problem = copy_workbook(args.cli, case.copy, case.copy2)
            if problem is not None:
                problem = "copying the copy: " + problem
            elif not filecmp.cmp(case.copy, case.copy2, shallow=False):
                case.problems.append("copying the copy gives other bytes "
                                     f"({os.path.getsize(case.copy)} and "
                                     f"{os.path.getsize(case.copy2)} bytes)")
        if problem is not None:
            case.problems.append(problem)
            continue
        case.problems += compare_code_names(case)
        checked.append(case)
    copied = time.monotonic()

    paths = [c.original for c in checked] + [c.copy for c in checked]
    results = read_all(paths, args) if checked else {}
    for case in checked:
        for reader in READER_NAMES:
            problems, notes = compare_reader(reader, results[reader][case.original],
                                             results[reader][case.copy])
            case.notes += notes
            if reader not in case.known:
                case.problems += problems
            elif problems:
                case.notes.append(f"{reader}: known difference ({case.known[reader]}): "
                                  f"{problems[0]}")
            else:
                case.problems.append(f"{reader}: no longer differs; remove the entry for it "
                                     "from EXCEPTIONS")
    print(f"copies {copied - started:.1f} s, readers {time.monotonic() - copied:.1f} s "
          f"for {len(paths)} files")
    return report(cases)


def report(cases):
    failures = 0
    for case in cases:
        suffix = f" (refused: {case.refusal[1]})" if case.refusal else (
            " (known differences: " + ", ".join(sorted(case.known)) + ")" if case.known else "")
        if case.problems:
            failures += 1
            print(f"FAIL {case.label}{suffix}")
            for p in case.problems[:40]:
                print(f"     {p}")
            if len(case.problems) > 40:
                print(f"     ... and {len(case.problems) - 40} more")
        else:
            print(f"ok   {case.label}{suffix}")
        for n in case.notes:
            print(f"     note: {n}")
    print(f"{len(cases) - failures} of {len(cases)} files survive the round trip")
    return 1 if failures else 0


# ---------------------------------------------------------------------------------------------
# Modes


def corpus_rows(corpus):
    with open(os.path.join(corpus, "MANIFEST.tsv"), newline="", encoding="utf-8") as f:
        return [r for r in csv.DictReader(f, delimiter="\t") if r["expect"] == "biff8"]


# Files a reader takes far longer on than their size says (LibreOffice: 17 s for this 1.1 MB
# file, against 0.5 s for a 2.6 MB one), with the size they count as when batches are balanced.
READ_COST_AS_SIZE = {
    "ExcelDataReader/StringContinuationAfterCharacterData.xls": 12_000_000,
}


def batch_of(rows, corpus, k, n):
    """Batch k (1..n) of the rows, the batches balanced by file size (READ_COST_AS_SIZE for the
    files that are slow to read)."""
    sizes = sorted(((READ_COST_AS_SIZE.get(r["file"]) or
                     os.path.getsize(os.path.join(corpus, r["file"])), r["file"]) for r in rows),
                   reverse=True)
    loads = [0] * n
    chosen = [[] for _ in range(n)]
    for size, name in sizes:
        i = loads.index(min(loads))
        loads[i] += size
        chosen[i].append(name)
    keep = set(chosen[k - 1])
    return [r for r in rows if r["file"] in keep]


def run_corpus(args):
    rows = corpus_rows(args.corpus)
    names = {r["file"] for r in rows}
    problems = [f"{name}: listed in EXCEPTIONS but no biff8 row of the manifest"
                for name in EXCEPTIONS if name not in names]
    for p in problems:
        print(f"FAIL {p}")
    k, n = (int(x) for x in args.batch.split("/"))
    cases = []
    for row in batch_of(rows, args.corpus, k, n):
        case = Case(row["file"], os.path.join(args.corpus, row["file"]), args.work)
        entry = EXCEPTIONS.get(row["file"])
        if entry is not None and entry[0] == "refused":
            case.refusal = (entry[1], entry[2])
        elif entry is not None and entry[0] == "differs":
            case.known = entry[1]
        elif entry is not None:
            raise ValueError(f"unknown exception kind {entry[0]!r} for {row['file']}")
        cases.append(case)
    return run_cases(cases, args) or (1 if problems else 0)


def run_generate(args):
    os.makedirs(args.work, exist_ok=True)
    try:
        path = samples.WRITERS[args.writer](args.work, args)
    except Exception as e:  # noqa: BLE001 - a writer that fails is a test failure
        print(f"FAIL {args.writer}: writing the sample failed: {type(e).__name__}: {e}")
        return 1
    case = Case(f"{args.writer} sample", path, args.work)
    case.problems += samples.check_features(args.cli, args.writer, path)
    return run_cases([case], args)


def run_files(args):
    cases = [Case(os.path.basename(p), p, args.work) for p in args.paths]
    return run_cases(cases, args)


# ---------------------------------------------------------------------------------------------
# The comparison itself must notice faults: each change below, made to a good copy in place of
# what a faulty engine might write, has to be reported by every reader.


def _first_record(stream, rid):
    """Offset of the data of the first record of type `rid` in a workbook stream."""
    pos = 0
    while pos + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, pos)
        if kind == rid:
            return pos + 4
        pos += 4 + size
    raise ValueError(f"no record 0x{rid:04X} to change")


def _change_number(stream):
    at = _first_record(stream, 0x0203) + 6  # NUMBER: row, column, XF, then the value
    struct.pack_into("<d", stream, at, struct.unpack_from("<d", stream, at)[0] + 1)


def _change_text(stream):
    at = _first_record(stream, 0x00FD) + 6  # LABELSST: row, column, XF, then the string index
    index = struct.unpack_from("<I", stream, at)[0]
    struct.pack_into("<I", stream, at, index + 1 if index == 0 else index - 1)


def _change_column_width(stream):
    at = _first_record(stream, 0x007D) + 4  # COLINFO: first, last, then the width
    struct.pack_into("<H", stream, at, struct.unpack_from("<H", stream, at)[0] + 512)


def _change_row_height(stream):
    at = _first_record(stream, 0x0208)  # ROW: height at 6, flags at 12
    struct.pack_into("<H", stream, at + 6, 600)
    stream[at + 12] |= 0x40  # set by hand, so that every reader takes it


def _change_merged(stream):
    at = _first_record(stream, 0x00E5) + 2  # MERGEDCELLS: count, then first row, last row, ...
    struct.pack_into("<H", stream, at + 2, struct.unpack_from("<H", stream, at + 2)[0] + 1)


def _change_hyperlink(stream):
    at = _first_record(stream, 0x01B8)  # HLINK: first row, last row, first column, last column
    for field in (at, at + 2):
        struct.pack_into("<H", stream, field, struct.unpack_from("<H", stream, field)[0] + 1)


SELFTEST_CHANGES = {
    "a number": _change_number,
    "a text": _change_text,
    "a column width": _change_column_width,
    "a row height": _change_row_height,
    "a merged block": _change_merged,
    "a hyperlink": _change_hyperlink,
}


def run_selftest(args):
    import olefile
    source = args.paths[0]
    good = os.path.join(args.work, "good.xls")
    problem = copy_workbook(args.cli, source, good)
    if problem is not None:
        print(f"FAIL {source}: {problem}")
        return 1
    with olefile.OleFileIO(good) as ole:
        stream = ole.openstream("Workbook").read()
    variants = {}
    for name, change in SELFTEST_CHANGES.items():
        changed = bytearray(stream)
        change(changed)
        path = os.path.join(args.work, re.sub(r"\W", "_", name) + ".xls")
        shutil.copyfile(good, path)
        with olefile.OleFileIO(path, write_mode=True) as ole:
            ole.write_stream("Workbook", bytes(changed))
        variants[name] = path
    results = read_all([good] + list(variants.values()), args)
    failures = 0
    for name, path in variants.items():
        for reader in READER_NAMES:
            problems, _ = compare_reader(reader, results[reader][good], results[reader][path])
            if problems:
                print(f"ok   {reader} notices {name}: {problems[0][:150]}")
            else:
                print(f"FAIL {reader} does not notice {name}")
                failures += 1
    print(f"{len(variants) * len(READER_NAMES) - failures} of "
          f"{len(variants) * len(READER_NAMES)} changes noticed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="the quarvel-cli executable")
    parser.add_argument("--build-dir", required=True, help="where PoiDump.java is compiled")
    parser.add_argument("--work", required=True, help="folder for copies and reader output")
    parser.add_argument("--java-lib", default="/usr/share/java")
    parser.add_argument("--diff-lines", type=int, default=12,
                        help="lines of a document difference to show")
    sub = parser.add_subparsers(dest="mode", required=True)
    corpus = sub.add_parser("corpus")
    corpus.add_argument("--corpus", required=True)
    corpus.add_argument("--batch", default="1/1", help="K/N: the K-th of N batches")
    gen = sub.add_parser("generate")
    gen.add_argument("--writer", required=True, choices=sorted(samples.WRITERS))
    files = sub.add_parser("files")
    files.add_argument("paths", nargs="+")
    selftest = sub.add_parser("selftest")
    selftest.add_argument("paths", nargs=1)
    args = parser.parse_args()
    global DIFF_LINES
    DIFF_LINES = args.diff_lines
    args.work = os.path.abspath(args.work)
    if os.path.isdir(args.work):
        shutil.rmtree(args.work)
    os.makedirs(args.work)
    started = time.monotonic()
    rc = {"corpus": run_corpus, "generate": run_generate, "files": run_files,
          "selftest": run_selftest}[args.mode](args)
    print(f"{time.monotonic() - started:.1f} s")
    return rc


if __name__ == "__main__":
    sys.exit(main())
