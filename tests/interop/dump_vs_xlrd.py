#!/usr/bin/python3
"""Compares `quarvel-cli dump` with what python3-xlrd reads from the same files.

Run with /usr/bin/python3: Debian's xlrd (and xlwt) are installed for that interpreter only.

    dump_vs_xlrd.py --cli quarvel-cli corpus --corpus DIR [--expect biff8 ...]
    dump_vs_xlrd.py --cli quarvel-cli files FILE.xls ...
    dump_vs_xlrd.py --cli quarvel-cli generate --writer poi|libreoffice|gnumeric|xlwt --work DIR
    dump_vs_xlrd.py --cli quarvel-cli selftest FILE.xls ...

`corpus` takes every row of DIR/MANIFEST.tsv (or those with the given `expect` values) and checks
it as its `expect` column says, apart from the files listed in EXCEPTIONS. `files` checks that
every file dumps and agrees with xlrd. `generate` has another program write a sample workbook
(several fonts, number formats, shared strings with a long one and non-Latin ones, a hidden
sheet), then checks that the dump shows what was written and agrees with xlrd. `selftest` makes
changes to correct dumps and fails unless the comparison reports every one.

What has to agree with xlrd (opened with formatting_info=True):
- sheets: the worksheets' names, visibility and order, their stream offsets, and the number of
  BOUNDSHEET records (xlrd lists worksheets only);
- fonts: index, name, height, colour index, weight 700 as bold, italic, struck out, underline;
- number formats: the FORMAT records in file order, index and string;
- cell formats: their number, and each one's font index, alignment, wrapping, rotation, indent,
  shrinking, protection, parent, border styles and colours, fill pattern and colours;
- the palette, and the shared strings in file order;
- each worksheet's cells (type, value, cell format; a formula as its cached result), its rows
  (height, hidden, outline level, format; a row the model gave a ROW record of the sheet's
  default height counts as none), its columns up to 255, merged blocks and hyperlinks.

Exit status 0 when everything agrees, 1 otherwise; each file gets one line, with the reasons on
failure.
"""

import argparse
import csv
import io
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import xlrd

from check_readers import xlrd_row_cells

HERE = os.path.dirname(os.path.abspath(__file__))

DUMP_TIMEOUT = 30  # seconds; a dump that takes longer counts as a hang

# The messages name the file: "{path}" stands for it.
MSG_PASSWORD = ('The file "{path}" is password protected; only workbooks without a password can '
                'be read')
MSG_VERSION = ('The file "{path}" is an Excel 5.0/95 workbook (BIFF5); only Excel 97-2003 (BIFF8) '
               'workbooks can be read')
MSG_NOT_CFB = 'The file "{path}" is not a workbook: it is not a compound document'
# A file of Excel 2.x to 4.0 records (no compound document), by the id of the BOF record it
# starts with.
MSG_OLD_RECORDS = {
    b"\x09\x00": ('The file "{path}" is an Excel 2.x file (BIFF2); only Excel 97-2003 (BIFF8) '
                  'workbooks can be read'),
    b"\x09\x02": ('The file "{path}" is an Excel 3.0 file (BIFF3); only Excel 97-2003 (BIFF8) '
                  'workbooks can be read'),
    b"\x09\x04": ('The file "{path}" is an Excel 4.0 file (BIFF4); only Excel 97-2003 (BIFF8) '
                  'workbooks can be read'),
}
# Other errors while the file is read: the engine's message after the file's name.
MSG_EXCEL_INVALID = 'The file "{path}" cannot be read: Error reading Excel records. File invalid'
MSG_RECORD = 'The file "{path}" cannot be read: Error reading record'

# ---------------------------------------------------------------------------------------------
# Corpus files whose outcome is not the one their manifest row implies. Every entry is checked
# (a file that starts to behave like its row fails until its entry is removed):
#   ("refused", message, reason)  the dump fails with exactly this message
#   ("xlrd_fails", reason)        the dump succeeds; xlrd cannot read the file, so nothing to compare
#   ("xlrd_stream", reason)       xlrd refuses the compound document, but reads the "Workbook"
#                                 stream that olefile takes out of it: compared with that
#   ("biff8", reason)             a row not marked biff8 that holds a BIFF8 workbook after all
#   ("dumps", reason)             a malformed row whose damage lies outside what the dump reads

EXCEPTIONS = {
    # BIFF8 in a stream named "Book" (a non-Excel writer), and a compound document header that
    # claims one mini FAT sector while the mini FAT chain is empty: the compound document reader
    # refuses the header before any stream is looked up.
    "poi/46904.xls": ("refused", MSG_EXCEL_INVALID,
                      "header counts a mini FAT sector that its chain does not have"),
    # Written by the C# ExcelLibrary: the header counts 17 mini FAT sectors in a 7-sector file.
    "ExcelDataReader/ExcelLibrary_newdoc.xls": (
        "refused", MSG_EXCEL_INVALID,
        "header counts more mini FAT sectors than the file has"),
    # A record whose size runs past the end of the workbook stream (POI's own test expects a
    # failure too); reading it fails in the stream.
    "poi/61300.xls": ("refused", 'The file "{path}" cannot be read: End of stream reached with '
                                 "18384 bytes left to read",
                      "a record runs 18,384 bytes past the end of the workbook stream"),
    # The SST record's cstUnique counts more strings than the SST and its CONTINUE records hold;
    # the table reads exactly cstUnique strings, so it runs out of record data. xlrd stops early.
    "ExcelDataReader/Test_git_issue_477_sst_wrong_count.xls": (
        "refused", MSG_RECORD, "SST counts more unique strings than it holds"),
    "calamine/gh548_incorrect_sst_unique_count.xls": (
        "refused", MSG_RECORD, "SST counts more unique strings than it holds"),
    # xlrd's compound document reader refuses these containers (sectors shared by two chains, a
    # byte-order field of FF FE); olefile reads them, and xlrd reads the stream it extracts.
    "xlrd/corrupted_error.xls": ("xlrd_stream", "xlrd: 'Workbook corruption: seen[2] == 4'"),
    "PhpSpreadsheet/CF_Basic_Comparisons.xls": ("xlrd_stream",
                                                "xlrd: 'Workbook corruption: seen[3] == 4'"),
    "PhpSpreadsheet/pr.4687.excel.badendian.xls": ("xlrd_stream",
                                                   "xlrd: byte-order field is not FE FF"),
    # WPS Office output: xlrd 1.2 fails while evaluating a defined name's formula at the end of
    # the globals (AttributeError in names_epilogue), so it returns nothing to compare with.
    "xlrd/invalid_formula.xls": ("xlrd_fails", "xlrd fails on a defined name's formula"),
    # Saved by Excel as "Microsoft Excel 97-2003 & 5.0/95": the BIFF5 "Book" stream has a BIFF8
    # "WorkBook" twin, which is what the engine (and xlrd) read.
    "readxl/biff5-rich-text-string.xls": ("biff8",
                                          "holds a BIFF8 WorkBook stream beside the BIFF5 Book"),
}

# ---------------------------------------------------------------------------------------------
# Running the dump


def limit_memory(megabytes):
    if megabytes > 0:
        limit = megabytes * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def run_dump(cli, path, memory_mb, records=False):
    """Returns (exit status or None on a time-out, parsed JSON or None, stderr)."""
    cmd = [cli, "dump", path] + (["--records"] if records else [])
    env = None
    limit = memory_mb
    if "ASAN_OPTIONS" in os.environ and memory_mb > 0:
        # An AddressSanitizer build reserves terabytes of address space for its shadow memory,
        # so the limit goes to its resident-memory watchdog instead (with room for its overhead).
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"] + f":hard_rss_limit_mb={memory_mb * 3}"
        limit = 0
    try:
        proc = subprocess.run(cmd, capture_output=True, timeout=DUMP_TIMEOUT, env=env,
                              preexec_fn=lambda: limit_memory(limit))
    except subprocess.TimeoutExpired:
        return None, None, f"no answer within {DUMP_TIMEOUT} s"
    err = proc.stderr.decode("utf-8", "replace")
    data = None
    if proc.returncode == 0:
        try:
            data = json.loads(proc.stdout.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError) as e:
            err += f"\noutput is not JSON: {e}"
    return proc.returncode, data, err


def expect_failure(cli, path, message, memory_mb):
    """Problems when the dump does not fail with `quarvel-cli: <message>` (None: any message),
    "{path}" in the message standing for `path`."""
    if message is not None:
        message = message.replace("{path}", path)
    rc, _, err = run_dump(cli, path, memory_mb)
    if rc is None:
        return [err]
    if rc < 0:
        return [f"killed by signal {-rc}: {err.strip()}"]
    if rc != 1:
        return [f"exit status {rc}, expected 1"]
    lines = err.splitlines()
    if len(lines) != 1 or not lines[0].startswith("quarvel-cli: "):
        return [f"stderr is not one 'quarvel-cli: <message>' line: {err!r}"]
    if message is not None and lines[0] != "quarvel-cli: " + message:
        return [f"message {lines[0]!r}, expected {'quarvel-cli: ' + message!r}"]
    return []


# ---------------------------------------------------------------------------------------------
# The comparison

UNDERLINES = {0x00: "none", 0x01: "single", 0x02: "double", 0x21: "single_accounting",
              0x22: "double_accounting"}
VISIBILITY = {1: "hidden", 2: "veryhidden"}  # bits 0-1; 0 and 3 are visible


def open_xlrd(path, via_olefile=False):
    log = io.StringIO()
    # on_demand: sheets are parsed when their content is compared.
    if not via_olefile:
        return xlrd.open_workbook(path, formatting_info=True, on_demand=True, logfile=log)
    import olefile  # Debian's python3-olefile
    with olefile.OleFileIO(path) as ole:
        stream = ole.openstream("Workbook").read()
    # Given bytes that are no compound document, xlrd reads them as the workbook stream itself.
    return xlrd.open_workbook(file_contents=stream, formatting_info=True, on_demand=True,
                              logfile=log)


def compare_sheets(ours, book, problems):
    if len(ours) != book._all_sheets_count:
        problems.append(f"{len(ours)} sheets, xlrd counts {book._all_sheets_count} BOUNDSHEETs")
    worksheets = [s for s in ours if s["type"] == "worksheet"]
    theirs = [{"name": name,
               "visibility": VISIBILITY.get(vis & 3, "visible"),
               "offset": pos - book.base}
              for name, vis, pos in zip(book._sheet_names, book._sheet_visibility,
                                        book._sh_abs_posn)]
    mine = [{k: s[k] for k in ("name", "visibility", "offset")} for s in worksheets]
    if mine != theirs:
        problems.append(f"worksheets {mine} != xlrd {theirs}")


def compare_fonts(ours, book, problems):
    theirs = []
    for font in book.font_list:
        if font.font_index == 4 and font.name == "Dummy Font":
            continue  # xlrd fills the index the file does not have
        theirs.append({
            "index": font.font_index,
            "name": font.name,
            "size20": font.height,
            "color": font.colour_index - 7,
            "bold": font.weight == 700,
            "italic": bool(font.italic),
            "strikeout": bool(font.struck_out),
            "underline": UNDERLINES.get(font.underline_type, "none"),
        })
    if len(ours) != len(theirs):
        problems.append(f"{len(ours)} fonts, xlrd {len(theirs)}")
    for mine, other in zip(ours, theirs):
        if mine != other:
            problems.append(f"font {mine} != xlrd {other}")


def compare_formats(ours, book, problems):
    mine = [(f["index"], f["format"]) for f in ours]
    theirs = [(f.format_key, f.format_str) for f in book.format_list]
    if mine != theirs:
        problems.append(f"formats {mine} != xlrd {theirs}")


def border_color(index):
    # The engine reads a line colour below 8 as palette position 1.
    return index - 7 if index > 7 else 1


def xlrd_xf(xf, format_strings):
    border = xf.border
    align = xf.alignment
    view = {
        "font": xf.font_index,
        "halign": align.hor_align,
        "valign": align.vert_align,
        "wrap": bool(align.text_wrapped),
        "shrink_to_fit": bool(align.shrink_to_fit),
        "rotation": align.rotation,
        "indent": align.indent_level,
        "borders": {
            "left": {"style": border.left_line_style,
                     "color": border_color(border.left_colour_index)},
            "right": {"style": border.right_line_style,
                      "color": border_color(border.right_colour_index)},
            "top": {"style": border.top_line_style,
                    "color": border_color(border.top_colour_index)},
            "bottom": {"style": border.bottom_line_style,
                       "color": border_color(border.bottom_colour_index)},
            "diagonal": {"style": border.diag_line_style,
                         "color": border_color(border.diag_colour_index)},
            "diagonal_style": border.diag_down | (border.diag_up << 1),
        },
        "fill": {"pattern": xf.background.fill_pattern + 1,
                 "fg_color": xf.background.pattern_colour_index - 7,
                 "bg_color": xf.background.background_colour_index - 7},
        "locked": bool(xf.protection.cell_locked),
        "hidden": bool(xf.protection.formula_hidden),
        "parent": xf.parent_style_index << 4,
    }
    # Built-in number formats have no FORMAT record; their strings are the engine's own, which
    # xlrd does not know, so only strings from FORMAT records are compared.
    if xf.format_key in format_strings:
        view["format"] = format_strings[xf.format_key]
    return view


def compare_xfs(ours, book, problems):
    if len(ours) != len(book.xf_list):
        problems.append(f"{len(ours)} XFs, xlrd {len(book.xf_list)}")
    format_strings = {f.format_key: f.format_str for f in book.format_list}
    for i, (mine, xf) in enumerate(zip(ours, book.xf_list)):
        other = xlrd_xf(xf, format_strings)
        mine = {k: v for k, v in mine.items() if k in other}
        if mine != other:
            diff = {k: (mine.get(k), other[k]) for k in other if mine.get(k) != other[k]}
            problems.append(f"XF {i}: (ours, xlrd) {diff}")


def compare_palette(ours, book, problems):
    theirs = ["%02X%02X%02X" % rgb for rgb in book.palette_record] or None
    if ours != theirs:
        problems.append(f"palette {ours} != xlrd {theirs}")


def compare_strings(ours, book, problems):
    theirs = book._sharedstrings or []
    if len(ours) != len(theirs):
        problems.append(f"{len(ours)} shared strings, xlrd {len(theirs)}")
    for i, (mine, other) in enumerate(zip(ours, theirs)):
        if mine != other:
            problems.append(f"string {i}: {mine[:60]!r}... != xlrd {other[:60]!r}...")
            break


XLRD_CELL_TYPES = {xlrd.XL_CELL_TEXT: "string", xlrd.XL_CELL_NUMBER: "number",
                   xlrd.XL_CELL_DATE: "number", xlrd.XL_CELL_BOOLEAN: "boolean",
                   xlrd.XL_CELL_ERROR: "error", xlrd.XL_CELL_BLANK: "blank"}
XLRD_LINK_TYPES = {"url": "url", "local file": "local_file", "unc": "unc",
                   "workbook": "current_workbook"}


def col_name(col):
    name = ""
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


def cell_ref(row, col):
    return f"{col_name(col)}{row + 1}"


def range_ref(rlo, rhi, clo, chi):
    """xlrd's half-open block as "A1:B2"."""
    return f"{cell_ref(rlo, clo)}:{cell_ref(rhi - 1, chi - 1)}"


def xlrd_cells(sheet, book_index):
    """xlrd's cells as {ref: (sheet, type, value, xf)}; formulas show their cached result."""
    cells = {}
    for r in range(sheet.nrows):
        for c, ctype, value, xf_index in xlrd_row_cells(sheet, r):
            if ctype == xlrd.XL_CELL_BOOLEAN:
                value = bool(value)
            elif ctype == xlrd.XL_CELL_ERROR:
                value = xlrd.error_text_from_code.get(value, f"#code {value}")
            elif ctype == xlrd.XL_CELL_BLANK:
                value = None
            cells[cell_ref(r, c)] = (book_index, XLRD_CELL_TYPES[ctype], value, xf_index)
    return cells


def our_cells(sheet):
    return {c["ref"]: (c["sheet"], c["result"] if c["type"] == "formula" else c["type"],
                       c["value"], c["xf"]) for c in sheet["cells"]}


def compare_cells(name, mine, theirs, problems):
    for ref in sorted(set(mine) | set(theirs), key=lambda r: (len(r), r)):
        if mine.get(ref) != theirs.get(ref):
            problems.append(f"{name}!{ref}: (sheet, type, value, xf) {mine.get(ref)} "
                            f"!= xlrd {theirs.get(ref)}")


def xlrd_columns(sheet):
    return {c: (i.width, i.xf_index, bool(i.hidden), i.outline_level)
            for c, i in sheet.colinfo_map.items()}


def our_columns(sheet):
    # Some writers let the last COLINFO run to column 256, one past the sheet; xlrd stops at 255.
    return {c: (run["width"], run["xf"], run["hidden"], run["outline_level"])
            for run in sheet["columns"] for c in range(run["first"], min(run["last"], 255) + 1)}


def xlrd_rows(sheet):
    return {r: (i.height, bool(i.hidden), i.outline_level,
                i.xf_index if i.has_default_xf_index else None)
            for r, i in sheet.rowinfo_map.items()}


def our_rows(sheet):
    return {row["row"]: (row["height"], row["hidden"], row["outline_level"], row["xf"])
            for row in sheet["rows"]}


def xlrd_links(sheet):
    # xlrd keeps the texts with their terminating zero, and an 8-bit file path as bytes.
    def text(t):
        if isinstance(t, bytes):
            t = t.decode("latin-1")
        return (t or "").rstrip("\0")
    return [{"range": range_ref(l.frowx, l.lrowx + 1, l.fcolx, l.lcolx + 1),
             "type": XLRD_LINK_TYPES.get(l.type, l.type),
             "address": text(l.url_or_path), "description": text(l.desc),
             "location": text(l.textmark), "tooltip": text(l.quicktip)}
            for l in sheet.hyperlink_list]


def compare_by_key(label, mine, theirs, problems):
    diff = {k: (mine.get(k), theirs.get(k)) for k in set(mine) | set(theirs)
            if mine.get(k) != theirs.get(k)}
    if diff:
        shown = dict(sorted(diff.items())[:8])
        more = f" and {len(diff) - 8} more" if len(diff) > 8 else ""
        problems.append(f"{label}: (ours, xlrd) {shown}{more}")


def compare_content(ours, book, problems):
    """Cells, rows, columns, merged blocks and hyperlinks of every worksheet."""
    worksheets = [(i, s) for i, s in enumerate(ours) if s["type"] == "worksheet"]
    for xlrd_index, (our_index, mine) in enumerate(worksheets[:book.nsheets]):
        sheet = book.sheet_by_index(xlrd_index)
        name = mine["name"]
        compare_cells(name, our_cells(mine), xlrd_cells(sheet, our_index), problems)
        compare_by_key(f"{name}: columns (width, xf, hidden, level)", our_columns(mine),
                       xlrd_columns(sheet), problems)
        rows, their_rows = our_rows(mine), xlrd_rows(sheet)
        # A row with cells but no ROW record gets one in the model, as high as the sheet's
        # default row height.
        standard = (sheet.default_row_height or 255, False, 0, None)
        rows = {r: v for r, v in rows.items() if r in their_rows or v != standard}
        compare_by_key(f"{name}: rows (height, hidden, level, xf)", rows, their_rows, problems)
        merged = [range_ref(*m) for m in sheet.merged_cells]
        if mine["merged"] != merged:
            problems.append(f"{name}: merged {mine['merged']} != xlrd {merged}")
        if mine["hyperlinks"] != xlrd_links(sheet):
            problems.append(f"{name}: hyperlinks {mine['hyperlinks']} != xlrd {xlrd_links(sheet)}")
        book.unload_sheet(xlrd_index)


def compare_with_xlrd(data, path, via_olefile=False):
    """Problems found between a dump and xlrd's view of the same file."""
    book = open_xlrd(path, via_olefile)
    problems = []
    try:
        if book.biff_version != 80:
            problems.append(f"xlrd reads BIFF version {book.biff_version}")
        compare_sheets(data["sheets"], book, problems)
        compare_fonts(data["fonts"], book, problems)
        compare_formats(data["formats"], book, problems)
        compare_xfs(data["xfs"], book, problems)
        compare_palette(data["palette"], book, problems)
        compare_strings(data["strings"], book, problems)
        compare_content(data["sheets"], book, problems)
    finally:
        book.release_resources()
    return problems


def check_agrees(cli, path, memory_mb, xlrd_fails=False, via_olefile=False):
    rc, data, err = run_dump(cli, path, memory_mb)
    if rc != 0 or data is None:
        return [f"dump failed (exit {rc}): {err.strip()}"], None
    if xlrd_fails or via_olefile:
        try:
            open_xlrd(path).release_resources()
        except Exception:  # noqa: BLE001 - any xlrd failure is what the entry expects
            pass
        else:
            return ["xlrd reads the file now: remove its entry from EXCEPTIONS"], data
    if xlrd_fails:
        return [], data
    try:
        return compare_with_xlrd(data, path, via_olefile), data
    except Exception as e:  # noqa: BLE001 - xlrd's failures are findings here
        return [f"xlrd cannot read it: {type(e).__name__}: {e}"], data


# ---------------------------------------------------------------------------------------------
# The corpus


def check_corpus_row(cli, corpus, row, memory_mb):
    name, expect = row["file"], row["expect"]
    path = os.path.join(corpus, name)
    entry = EXCEPTIONS.get(name)
    if entry is not None:
        kind = entry[0]
        if kind == "refused":
            return expect_failure(cli, path, entry[1], memory_mb)
        if kind == "xlrd_fails":
            return check_agrees(cli, path, memory_mb, xlrd_fails=True)[0]
        if kind == "xlrd_stream":
            return check_agrees(cli, path, memory_mb, via_olefile=True)[0]
        if kind == "biff8":
            return check_agrees(cli, path, memory_mb)[0]
        if kind == "dumps":
            rc, _, err = run_dump(cli, path, memory_mb)
            return [] if rc == 0 else [f"exit {rc}, expected the dump to succeed: {err.strip()}"]
        raise ValueError(f"unknown exception kind {kind!r} for {name}")
    if expect == "biff8":
        return check_agrees(cli, path, memory_mb)[0]
    if expect == "biff8-encrypted":
        return expect_failure(cli, path, MSG_PASSWORD, memory_mb)
    if expect == "biff5-or-older":
        return expect_failure(cli, path, MSG_VERSION, memory_mb)
    if expect == "not-cfb":
        with open(path, "rb") as f:
            bof = f.read(2)
        return expect_failure(cli, path, MSG_OLD_RECORDS.get(bof, MSG_NOT_CFB), memory_mb)
    if expect == "malformed":
        return expect_failure(cli, path, None, memory_mb)
    return [f"unknown expect value {expect!r}"]


def run_corpus(args):
    with open(os.path.join(args.corpus, "MANIFEST.tsv"), newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    if args.expect:
        rows = [r for r in rows if r["expect"] in args.expect]
    if not rows:
        print("no manifest rows selected")
        return 1
    names = {r["file"] for r in rows}
    failures = 0
    for name in sorted(EXCEPTIONS):
        if not args.expect and name not in names:
            print(f"FAIL {name}: listed in EXCEPTIONS but not in the manifest")
            failures += 1
    for row in rows:
        problems = check_corpus_row(args.cli, args.corpus, row, args.memory_limit_mb)
        note = f" ({EXCEPTIONS[row['file']][-1]})" if row["file"] in EXCEPTIONS else ""
        failures += report(f"{row['expect']:16} {row['file']}{note}", problems)
    print(f"{len(rows) - failures} of {len(rows)} files as expected")
    return 1 if failures else 0


def report(label, problems):
    if not problems:
        print(f"ok   {label}")
        return 0
    print(f"FAIL {label}")
    for p in problems[:20]:
        print(f"     {p}")
    if len(problems) > 20:
        print(f"     ... and {len(problems) - 20} more")
    return 1


def run_files(args):
    failures = 0
    for path in args.paths:
        failures += report(path, check_agrees(args.cli, path, args.memory_limit_mb)[0])
    return 1 if failures else 0


# ---------------------------------------------------------------------------------------------
# Sample workbooks written by other programs. Every writer gets the same content; what it can
# express of it is then looked for in the dump.

LONG_LATIN = "".join(chr(ord("a") + i % 26) for i in range(10000))  # 8-bit, > 8,224 bytes
LONG_GREEK = "".join(chr(0x3B1 + i % 24) for i in range(5000))      # 16-bit, 10,000 bytes

SAMPLE = {
    "sheets": [("Data", "visible"), ("Secret", "hidden"), ("Ελληνικά", "visible")],
    # (sheet, row, col, text); repeated texts are shared once
    "strings": ["plain text", "Grüße aus Köln", "Ελληνικό κείμενο", "日本語のテキスト",
                "Привет, мир", "plain text", LONG_LATIN, LONG_GREEK],
    "numbers": [(1234.5678, "0.000"), (0.25, "[Red]0.0%"), (45000.75, "yyyy-mm-dd hh:mm"),
                (-42.0, '#,##0.00 "EUR";[Blue]-#,##0.00 "EUR"')],
    # (name, points, bold, italic, underline, strikeout)
    "fonts": [("Arial", 12, True, False, False, False),
              ("Times New Roman", 14, False, True, False, False),
              ("Courier New", 9, False, False, True, False),
              ("Verdana", 11, True, True, False, True)],
}


def cell_texts():
    """Cells of the first sheet: (row, col, text)."""
    return [(r, 0, t) for r, t in enumerate(SAMPLE["strings"])]


def write_poi(work, args):
    java_lib = args.java_lib
    jars = [os.path.join(java_lib, j) for j in
            ("poi.jar", "commons-collections4.jar", "commons-math3.jar", "commons-codec.jar")]
    missing = [j for j in jars[:2] if not os.path.exists(j)]
    if missing:
        raise RuntimeError(f"missing {missing} (install libapache-poi-java)")
    classpath = ":".join(j for j in jars if os.path.exists(j))
    classes = os.path.join(work, "classes")
    os.makedirs(classes, exist_ok=True)
    source = os.path.join(HERE, "PoiSampleWriter.java")
    run([shutil.which("javac") or "javac", "-nowarn", "-encoding", "UTF-8", "-cp", classpath,
         "-d", classes, source])
    spec = os.path.join(work, "sample.tsv")
    with open(spec, "w", encoding="utf-8") as f:
        for name, visibility in SAMPLE["sheets"]:
            f.write(f"sheet\t{name}\t{visibility}\n")
        for _, _, text in cell_texts():
            f.write(f"string\t{text}\n")
        for value, fmt in SAMPLE["numbers"]:
            f.write(f"number\t{value!r}\t{fmt}\n")
        for name, points, *flags in SAMPLE["fonts"]:
            f.write("\t".join(["font", name, str(points)] + [str(b).lower() for b in flags]))
            f.write("\n")
    out = os.path.join(work, "poi.xls")
    run([shutil.which("java") or "java", "-cp", classes + ":" + classpath, "PoiSampleWriter",
         spec, out])
    return out


def write_xlwt(work, args):
    import xlwt  # Debian's python3-xlwt
    book = xlwt.Workbook(encoding="utf-8")
    sheets = []
    for name, visibility in SAMPLE["sheets"]:
        sheet = book.add_sheet(name)
        sheet.visibility = {"visible": 0, "hidden": 1, "veryhidden": 2}[visibility]
        sheets.append(sheet)
    data = sheets[0]
    for row, col, text in cell_texts():
        data.write(row, col, text)
    for i, (value, fmt) in enumerate(SAMPLE["numbers"]):
        data.write(i, 2, value, xlwt.easyxf(num_format_str=fmt))
    for i, (name, points, bold, italic, underline, strike) in enumerate(SAMPLE["fonts"]):
        style = xlwt.XFStyle()
        font = xlwt.Font()
        font.name = name
        font.height = points * 20
        font.bold = bold
        font.italic = italic
        font.underline = xlwt.Font.UNDERLINE_SINGLE if underline else xlwt.Font.UNDERLINE_NONE
        font.struck_out = strike
        style.font = font
        data.write(i, 4, f"font {i}", style)
    sheets[1].write(0, 0, "hidden sheet text")
    sheets[0].set_selected(True)
    out = os.path.join(work, "xlwt.xls")
    book.save(out)
    return out


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def fods_number_style(name, fmt):
    """An ODF number style for the few format codes of the sample."""
    if fmt == "0.000":
        return (f'<number:number-style style:name="{name}">'
                '<number:number number:decimal-places="3" number:min-integer-digits="1"/>'
                '</number:number-style>')
    if fmt == "[Red]0.0%":
        return (f'<number:percentage-style style:name="{name}">'
                '<style:text-properties fo:color="#ff0000"/>'
                '<number:number number:decimal-places="1" number:min-integer-digits="1"/>'
                '<number:text>%</number:text></number:percentage-style>')
    if fmt == "yyyy-mm-dd hh:mm":
        return (f'<number:date-style style:name="{name}">'
                '<number:year number:style="long"/><number:text>-</number:text>'
                '<number:month number:style="long"/><number:text>-</number:text>'
                '<number:day number:style="long"/><number:text> </number:text>'
                '<number:hours number:style="long"/><number:text>:</number:text>'
                '<number:minutes number:style="long"/></number:date-style>')
    return (f'<number:number-style style:name="{name}">'
            '<number:number number:decimal-places="2" number:min-integer-digits="1" '
            'number:grouping="true"/><number:text> EUR</number:text></number:number-style>')


def sample_fods():
    styles, cells = [], []
    for i, (value, fmt) in enumerate(SAMPLE["numbers"]):
        styles.append(fods_number_style(f"N{i}", fmt))
        styles.append(f'<style:style style:name="cn{i}" style:family="table-cell" '
                      f'style:data-style-name="N{i}"/>')
    for i, (name, points, bold, italic, underline, strike) in enumerate(SAMPLE["fonts"]):
        props = [f'style:font-name="{xml_escape(name)}"', f'fo:font-size="{points}pt"']
        if bold:
            props.append('fo:font-weight="bold"')
        if italic:
            props.append('fo:font-style="italic"')
        if underline:
            props.append('style:text-underline-style="solid" style:text-underline-width="auto" '
                         'style:text-underline-color="font-color"')
        if strike:
            props.append('style:text-line-through-style="solid"')
        styles.append(f'<style:style style:name="cf{i}" style:family="table-cell">'
                      f'<style:text-properties {" ".join(props)}/></style:style>')
    font_faces = "".join(f'<style:font-face style:name="{xml_escape(f[0])}" '
                         f'svg:font-family="&apos;{xml_escape(f[0])}&apos;"/>'
                         for f in SAMPLE["fonts"])
    rows = len(SAMPLE["strings"])
    for r in range(rows):
        row = [f'<table:table-cell office:value-type="string"><text:p>'
               f'{xml_escape(SAMPLE["strings"][r])}</text:p></table:table-cell>',
               "<table:table-cell/>"]
        if r < len(SAMPLE["numbers"]):
            value, fmt = SAMPLE["numbers"][r]
            if fmt.startswith("yyyy"):
                row.append(f'<table:table-cell table:style-name="cn{r}" office:value-type="date" '
                           f'office:date-value="2023-03-15T18:00:00"/>')
            elif fmt.endswith("%"):
                row.append(f'<table:table-cell table:style-name="cn{r}" '
                           f'office:value-type="percentage" office:value="{value}"/>')
            else:
                row.append(f'<table:table-cell table:style-name="cn{r}" office:value-type="float" '
                           f'office:value="{value}"/>')
        else:
            row.append("<table:table-cell/>")
        row.append("<table:table-cell/>")
        if r < len(SAMPLE["fonts"]):
            row.append(f'<table:table-cell table:style-name="cf{r}" office:value-type="string">'
                       f'<text:p>font {r}</text:p></table:table-cell>')
        cells.append("<table:table-row>" + "".join(row) + "</table:table-row>")
    tables = []
    for i, (name, visibility) in enumerate(SAMPLE["sheets"]):
        body = "".join(cells) if i == 0 else (
            '<table:table-row><table:table-cell office:value-type="string">'
            f'<text:p>{xml_escape(name)} text</text:p></table:table-cell></table:table-row>')
        style = ' table:style-name="hiddenTable"' if visibility == "hidden" else ""
        tables.append(f'<table:table table:name="{xml_escape(name)}"{style}>'
                      f'<table:table-column table:number-columns-repeated="5"/>{body}'
                      '</table:table>')
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
        'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
        'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
        'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
        f'<office:font-face-decls>{font_faces}</office:font-face-decls>'
        '<office:automatic-styles>'
        '<style:style style:name="hiddenTable" style:family="table">'
        '<style:table-properties table:display="false"/></style:style>'
        f'{"".join(styles)}</office:automatic-styles>'
        f'<office:body><office:spreadsheet>{"".join(tables)}</office:spreadsheet></office:body>'
        '</office:document>\n')


def write_libreoffice(work, args):
    source = os.path.join(work, "libreoffice.fods")
    with open(source, "w", encoding="utf-8") as f:
        f.write(sample_fods())
    profile = tempfile.mkdtemp(prefix="lo-profile-", dir=work)
    run([shutil.which("soffice") or "soffice", "--headless", "--norestore", "--nolockcheck",
         "-env:UserInstallation=file://" + profile, "--convert-to", "xls:MS Excel 97",
         "--outdir", work, source], timeout=180)
    out = os.path.join(work, "libreoffice.xls")
    if not os.path.exists(out):
        raise RuntimeError("soffice wrote no libreoffice.xls")
    return out


def sample_gnumeric():
    """The sample in gnumeric's own XML format."""
    def style(font=None, fmt="General"):
        name, points, bold, italic, underline, strike = font or ("Arial", 10, False, False,
                                                                 False, False)
        return (f'<gnm:Style HAlign="1" VAlign="2" WrapText="0" ShrinkToFit="0" Rotation="0" '
                f'Shade="0" Indent="0" Locked="1" Hidden="0" Fore="0:0:0" Back="FFFF:FFFF:FFFF" '
                f'PatternColor="0:0:0" Format="{xml_escape(fmt)}">'
                f'<gnm:Font Unit="{points}" Bold="{int(bold)}" Italic="{int(italic)}" '
                f'Underline="{int(underline)}" StrikeThrough="{int(strike)}" Script="0">'
                f'{xml_escape(name)}</gnm:Font></gnm:Style>')

    def region(row, col, body):
        return (f'<gnm:StyleRegion startCol="{col}" startRow="{row}" endCol="{col}" '
                f'endRow="{row}">{body}</gnm:StyleRegion>')

    sheets = []
    for i, (name, visibility) in enumerate(SAMPLE["sheets"]):
        cells, regions = [], []
        if i == 0:
            for row, col, text in cell_texts():
                cells.append(f'<gnm:Cell Row="{row}" Col="{col}" ValueType="60">'
                             f'{xml_escape(text)}</gnm:Cell>')
            for row, (value, fmt) in enumerate(SAMPLE["numbers"]):
                cells.append(f'<gnm:Cell Row="{row}" Col="2" ValueType="40">{value!r}</gnm:Cell>')
                regions.append(region(row, 2, style(fmt=fmt)))
            for row, font in enumerate(SAMPLE["fonts"]):
                cells.append(f'<gnm:Cell Row="{row}" Col="4" ValueType="60">font {row}</gnm:Cell>')
                regions.append(region(row, 4, style(font=font)))
        else:
            cells.append(f'<gnm:Cell Row="0" Col="0" ValueType="60">{xml_escape(name)} text'
                         '</gnm:Cell>')
        vis = "GNM_SHEET_VISIBILITY_HIDDEN" if visibility == "hidden" else \
            "GNM_SHEET_VISIBILITY_VISIBLE"
        sheets.append(f'<gnm:Sheet Visibility="{vis}"><gnm:Name>{xml_escape(name)}</gnm:Name>'
                      f'<gnm:MaxCol>4</gnm:MaxCol><gnm:MaxRow>{len(SAMPLE["strings"]) - 1}'
                      f'</gnm:MaxRow><gnm:Styles>{"".join(regions)}</gnm:Styles>'
                      f'<gnm:Cells>{"".join(cells)}</gnm:Cells></gnm:Sheet>')
    names = "".join(f"<gnm:SheetName>{xml_escape(n)}</gnm:SheetName>" for n, _ in SAMPLE["sheets"])
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">'
            f'<gnm:SheetNameIndex>{names}</gnm:SheetNameIndex>'
            f'<gnm:Sheets>{"".join(sheets)}</gnm:Sheets></gnm:Workbook>\n')


def write_gnumeric(work, args):
    source = os.path.join(work, "sample.gnumeric")
    with open(source, "w", encoding="utf-8") as f:
        f.write(sample_gnumeric())
    out = os.path.join(work, "gnumeric.xls")
    env = dict(os.environ, LC_ALL="C.UTF-8")
    run([shutil.which("ssconvert") or "ssconvert", "-T", "Gnumeric_Excel:excel_biff8", source,
         out], env=env)
    return out


WRITERS = {"poi": write_poi, "xlwt": write_xlwt, "libreoffice": write_libreoffice,
           "gnumeric": write_gnumeric}


def run(cmd, timeout=120, env=None):
    proc = subprocess.run(cmd, capture_output=True, timeout=timeout, env=env)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} exited with {proc.returncode}:\n"
                           f"{proc.stdout.decode(errors='replace')}"
                           f"{proc.stderr.decode(errors='replace')}")


def normalized_format(fmt):
    return fmt.split(";")[0].replace("\\", "").replace('"', "").upper()


def check_sample_content(data, writer):
    """What every writer was asked to write, looked for in the dump."""
    problems = []
    sheets = [(s["name"], s["visibility"]) for s in data["sheets"]]
    if sheets != SAMPLE["sheets"]:
        problems.append(f"sheets {sheets}, written {SAMPLE['sheets']}")
    strings = set(data["strings"])
    for text in SAMPLE["strings"]:
        if text not in strings:
            problems.append(f"shared string {text[:40]!r}... ({len(text)} characters) missing")
    if len(data["strings"]) != len(set(data["strings"])):
        problems.append("a shared string is listed twice")
    formats = {f["format"] for f in data["formats"]}
    # LibreOffice writes its own codes for the ODF styles it was given (upper-case colours,
    # escaped literals, one section): compared on the first section without escapes and case.
    loose = {normalized_format(f) for f in formats}
    for _, fmt in SAMPLE["numbers"]:
        if writer != "libreoffice" and fmt not in formats:
            problems.append(f"number format {fmt!r} missing from {sorted(formats)}")
        elif normalized_format(fmt) not in loose:
            problems.append(f"number format like {fmt!r} missing from {sorted(formats)}")
    fonts = {(f["name"], f["size20"], f["bold"], f["italic"], f["underline"] != "none",
              f["strikeout"]) for f in data["fonts"]}
    for name, points, bold, italic, underline, strike in SAMPLE["fonts"]:
        if (name, points * 20, bold, italic, underline, strike) not in fonts:
            problems.append(f"font {name} {points} pt bold={bold} italic={italic} "
                            f"underline={underline} strikeout={strike} missing")
    if [f["index"] for f in data["fonts"]] != [i if i < 4 else i + 1
                                               for i in range(len(data["fonts"]))]:
        problems.append(f"font indexes {[f['index'] for f in data['fonts']]}")
    return problems


def check_records(cli, path, memory_mb):
    """--records lists the whole stream: records follow each other without gaps."""
    rc, data, err = run_dump(cli, path, memory_mb, records=True)
    if rc != 0 or data is None:
        return [f"dump --records failed (exit {rc}): {err.strip()}"]
    records = data["records"]
    problems = []
    if not records or records[0]["name"] != "BOF" or records[0]["offset"] != 0:
        problems.append("the record list does not start with a BOF at offset 0")
    if records and records[-1]["name"] != "EOF":
        problems.append(f"the record list ends with {records[-1]}, not an EOF")
    count = {n: sum(1 for r in records if r["name"] == n) for n in ("BOF", "EOF")}
    if count["BOF"] != count["EOF"] or count["BOF"] != len(data["sheets"]) + 1:
        problems.append(f"{count} for {len(data['sheets'])} sheets")
    sst = [r for r in records if r["name"] == "SST"]
    if len(sst) != 1 or sst[0]["continues"] == 0:
        problems.append(f"expected one SST with CONTINUE records (long strings), got {sst}")
    for a, b in zip(records, records[1:]):
        if b["offset"] <= a["offset"] + 4 + a["size"] - 1:
            problems.append(f"record at {b['offset']} overlaps the one at {a['offset']}")
            break
    offsets = {r["offset"] for r in records}
    for sheet in data["sheets"]:
        if sheet["offset"] not in offsets:
            problems.append(f"sheet {sheet['name']!r} offset {sheet['offset']} is no record")
    return problems


def run_generate(args):
    os.makedirs(args.work, exist_ok=True)
    stale = os.path.join(args.work, f"{args.writer}.xls")  # what the writer is about to write
    if os.path.exists(stale):
        os.remove(stale)
    started = time.monotonic()
    try:
        path = WRITERS[args.writer](args.work, args)
    except Exception as e:  # noqa: BLE001 - a writer that fails is a test failure
        print(f"FAIL {args.writer}: writing the sample failed: {e}")
        return 1
    problems, data = check_agrees(args.cli, path, args.memory_limit_mb)
    if data is not None:
        problems += check_sample_content(data, args.writer)
        problems += check_records(args.cli, path, args.memory_limit_mb)
    label = f"{args.writer} {path} ({time.monotonic() - started:.1f} s)"
    return report(label, problems)


# ---------------------------------------------------------------------------------------------
# The comparison itself must notice differences: each change below, made to a correct dump,
# has to be reported.


def _first(items, pred=lambda _: True):
    return next((x for x in items if pred(x)), None)


def _mutations():
    def sheet_name(d):
        d["sheets"][0]["name"] += "x"

    def sheet_visibility(d):
        s = _first(d["sheets"], lambda s: s["visibility"] != "visible")
        if s is None:
            return False
        s["visibility"] = "visible"

    def sheet_offset(d):
        d["sheets"][0]["offset"] += 1

    def font_dropped(d):
        d["fonts"].pop()

    def font_size(d):
        d["fonts"][-1]["size20"] += 20

    def font_bold(d):
        d["fonts"][-1]["bold"] = not d["fonts"][-1]["bold"]

    def font_color(d):
        d["fonts"][0]["color"] += 1

    def font_index_4(d):
        if len(d["fonts"]) < 5:
            return False
        d["fonts"][4]["index"] = 4

    def format_text(d):
        if not d["formats"]:
            return False
        d["formats"][-1]["format"] += "0"

    def format_order(d):
        if len(d["formats"]) < 2:
            return False
        d["formats"].reverse()

    def xf_dropped(d):
        d["xfs"].pop()

    def xf_halign(d):
        d["xfs"][-1]["halign"] = (d["xfs"][-1]["halign"] + 1) % 7

    def xf_font(d):
        d["xfs"][-1]["font"] += 1

    def xf_border_color(d):
        d["xfs"][0]["borders"]["left"]["color"] += 1

    def xf_fill(d):
        d["xfs"][0]["fill"]["pattern"] += 1

    def xf_parent(d):
        d["xfs"][-1]["parent"] ^= 16

    def xf_format_text(d):
        with_format = _first(d["xfs"], lambda x: x["format"] and any(
            f["format"] == x["format"] for f in d["formats"]))
        if with_format is None:
            return False
        with_format["format"] += "0"

    def palette_color(d):
        if d["palette"] is None:
            return False
        d["palette"][0] = "%06X" % (int(d["palette"][0], 16) ^ 1)

    def palette_missing(d):
        if d["palette"] is None:
            return False
        d["palette"] = None

    def string_text(d):
        if not d["strings"]:
            return False
        d["strings"][-1] += "x"

    def string_dropped(d):
        if not d["strings"]:
            return False
        d["strings"].pop()

    def cell_value(d):
        cell = _first((c for s in d["sheets"] for c in s.get("cells", [])),
                      lambda c: isinstance(c["value"], float))
        if cell is None:
            return False
        cell["value"] += 1

    def cell_type(d):
        cell = _first((c for s in d["sheets"] for c in s.get("cells", [])),
                      lambda c: c["type"] == "string")
        if cell is None:
            return False
        cell["type"] = "blank"

    def cell_xf(d):
        cell = _first(c for s in d["sheets"] for c in s.get("cells", []))
        if cell is None:
            return False
        cell["xf"] += 1

    def cell_dropped(d):
        sheet = _first(d["sheets"], lambda s: s.get("cells"))
        if sheet is None:
            return False
        sheet["cells"].pop()

    def merged_dropped(d):
        sheet = _first(d["sheets"], lambda s: s.get("merged"))
        if sheet is None:
            return False
        sheet["merged"].pop()

    def hyperlink_address(d):
        sheet = _first(d["sheets"], lambda s: s.get("hyperlinks"))
        if sheet is None:
            return False
        sheet["hyperlinks"][0]["address"] += "x"

    def column_width(d):
        sheet = _first(d["sheets"], lambda s: s.get("columns"))
        if sheet is None:
            return False
        sheet["columns"][0]["width"] += 1

    def row_height(d):
        sheet = _first(d["sheets"], lambda s: s.get("rows"))
        if sheet is None:
            return False
        sheet["rows"][0]["height"] += 1

    return [v for k, v in locals().items() if callable(v)]


def run_selftest(args):
    import copy
    applied = {m.__name__: 0 for m in _mutations()}
    failures = 0
    for path in args.paths:
        problems, data = check_agrees(args.cli, path, args.memory_limit_mb)
        failures += report(f"{path} unchanged", problems)
        if data is None:
            continue
        for mutate in _mutations():
            changed = copy.deepcopy(data)
            if mutate(changed) is False:
                continue
            applied[mutate.__name__] += 1
            if not compare_with_xlrd(changed, path):
                failures += report(f"{path} with {mutate.__name__}", ["difference not noticed"])
    for name, count in applied.items():
        if count == 0:
            failures += report(name, ["no file to apply it to"])
    print(f"{sum(applied.values())} changes, {failures} not noticed or failed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="the quarvel-cli executable")
    parser.add_argument("--memory-limit-mb", type=int, default=2048,
                        help="address-space limit of each dump (0: none, for sanitizer builds)")
    sub = parser.add_subparsers(dest="mode", required=True)
    corpus = sub.add_parser("corpus")
    corpus.add_argument("--corpus", required=True)
    corpus.add_argument("--expect", action="append", default=[])
    files = sub.add_parser("files")
    files.add_argument("paths", nargs="+")
    selftest = sub.add_parser("selftest")
    selftest.add_argument("paths", nargs="+")
    gen = sub.add_parser("generate")
    gen.add_argument("--writer", required=True, choices=sorted(WRITERS))
    gen.add_argument("--work", required=True)
    gen.add_argument("--java-lib", default="/usr/share/java")
    args = parser.parse_args()
    started = time.monotonic()
    rc = {"corpus": run_corpus, "files": run_files, "generate": run_generate,
          "selftest": run_selftest}[args.mode](args)
    print(f"{time.monotonic() - started:.1f} s")
    return rc


if __name__ == "__main__":
    sys.exit(main())
