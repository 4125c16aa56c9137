#!/usr/bin/python3
"""The grid export seen by readers nobody here wrote.

    export_interop.py --cli quarvel-cli --build-dir DIR --work DIR features --writer WRITER
    export_interop.py --cli quarvel-cli --build-dir DIR --work DIR append-corpus --corpus DIR
        [--batch K/N]
    export_interop.py --cli quarvel-cli --build-dir DIR --work DIR append-generated
        --writer poi|xlwt

`features` has quarvel_export_writer (export_writer.cpp) export two grids set up as the window's,
header row included. check_readers.py (olefile, xlrd, POI, LibreOffice, gnumeric) checks every
cell's type, value and number format in the first (numbers, percentages, currency, an exponent,
a boolean, a date, a date and time, texts, links, a merged block). Then each of xlrd, POI
(export_poi.java), LibreOffice (flat ODF) and gnumeric (its XML) must see the Tahoma 8.25 pt
font, bold in the header row; rows of 300 twips (15 pt); five columns of 4,608 width units
(18 characters; LibreOffice and gnumeric convert them to lengths, which must agree across the
columns and be near 126 pixels); the merged block B16:C17; hyperlinks on the three link texts,
underlined and in the URL colour (blue). In the second file POI must render each formula back
to its text, LibreOffice and gnumeric must see the same formulas, and LibreOffice, which
calculates them, their results.

`append-corpus` exports a small CSV file with `quarvel-cli export` into a copy of every `biff8`
file of the corpus manifest (batch K of N). Files the engine refuses by design (round_trip.py's
refusals) must be refused with their message and left byte for byte as they were, with nothing
left beside them. For the others, each of xlrd, POI, LibreOffice and gnumeric must see every
earlier sheet of the result exactly as in the original (by position in xlrd and POI, by name in
LibreOffice and gnumeric, with LibreOffice's style names replaced by what they name), the same
defined names, and one new last sheet holding the CSV's cells. Which sheet is shown on opening
is not compared: the export shows sheet 1. `append-generated` does the same with the workbooks
POI and xlwt write for round_trip.py.

Exit status 0 when everything agrees, 1 otherwise.
"""

import argparse
import csv
import filecmp
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ET

import check_readers as readers
import round_trip as rt
import round_trip_samples as samples

HERE = os.path.dirname(os.path.abspath(__file__))
EXPORT_TIMEOUT = 60

# ---------------------------------------------------------------------------------------------
# The features file: what export_writer.cpp puts into column B (column A names it), sheet rows
# from 0. Columns C to E hold blank cells with the row's format.

FEATURE_ROWS = [
    ("Kind", ["string", "Value", "General"]),
    ("number", ["number", 12.5, "General"]),
    ("integer", ["number", -7, "General"]),
    ("grouped", ["number", 1234.5, "General"]),
    ("percent", ["number", 0.5, "0%"]),
    ("percent decimals", ["number", 0.125, "0.00%"]),
    ("currency", ["number", 12.5, "$###,###.00_);[Red]\\($###,###.00\\)"]),
    ("exponent", ["number", 100000, "0.00E+00"]),
    ("boolean", ["boolean", True, None]),
    ("date", ["date", "2018-06-07", "M/d/yyyy"]),
    ("date time", ["date", "2018-06-07T10:15:00", "M/d/yyyy h:mm AM/PM"]),
    ("text", ["string", "plain text", "General"]),
    ("http", ["string", "http://example.com/a", "General"]),
    ("https", ["string", "see https://example.org/x", "General"]),
    ("mailto", ["string", "mailto:someone@example.com", "General"]),
    ("merged", ["string", "block", "General"]),
    ("below merged", ["blank", None, "General"]),
    ("coloured", ["string", "yellow", "General"]),
]
FEATURE_COLUMNS = 5
LINK_ROWS = {12: "http://example.com/a", 13: "https://example.org/x",
             14: "mailto:someone@example.com"}
MERGED = "B16:C17"
ROW_TWIPS = 300
COLUMN_UNITS = 4608
COLUMN_PIXELS = 126  # what 4,608 units stand for
FONT = ("Tahoma", 165)  # name, twentieths of a point
URL_COLOR_INDEX = 12  # palette position 5 (blue) as a colour index
BLUE_RGB = (0, 0, 255)

FORMULAS = [  # sheet row, formula as POI renders it, LibreOffice's result
    (3, "SUM(A2:A3)", 5.0),
    (4, "A2*A3+1", 7.0),
    (5, 'IF(A2>1,"big","small")', "big"),
    (6, "ROUND(A3/7,2)", 0.43),
]

# The CSV appended to existing workbooks, and the cells the new sheet must show (the window's
# grid has at least 5 columns; the fifth holds blank cells).
APPEND_CSV = "Name,Value,When\nalpha,12.5,2018-06-07\nbeta,TRUE,x\n"
APPEND_CELLS = {(0, 0): ("string", "Name"), (0, 1): ("string", "Value"),
                (0, 2): ("string", "When"), (1, 0): ("string", "alpha"),
                (1, 1): ("number", 12.5), (1, 2): ("date", 43258.0),
                (2, 0): ("string", "beta"), (2, 1): ("boolean", True),
                (2, 2): ("string", "x")}


DAYS_1900_TO_1904 = 1462


def run(cmd, timeout=readers.READER_TIMEOUT_S, env=None):
    return readers.run_process(cmd, timeout=timeout, env=env)


# ---------------------------------------------------------------------------------------------
# Reading the look of cells: export_poi.java, flat ODF and gnumeric XML


def read_poi_looks(paths, build_dir, java_lib):
    """{path: (view, error, warnings)} from export_poi.java."""
    classpath = readers.poi_classpath(java_lib)
    classes = os.path.join(build_dir, "export-poi")
    source = os.path.join(HERE, "export_poi.java")
    marker = os.path.join(classes, "ExportPoi.class")
    if not os.path.exists(marker) or os.path.getmtime(marker) < os.path.getmtime(source):
        os.makedirs(classes, exist_ok=True)
        rc, out, err = run([shutil.which("javac") or "javac", "-nowarn", "-encoding", "UTF-8",
                            "-cp", classpath, "-d", classes, source])
        if rc != 0:
            raise RuntimeError(f"javac failed:\n{out}{err}")
    rc, out, err = run([shutil.which("java") or "java", "-XX:+UseSerialGC",
                        "-Dorg.apache.poi.util.POILogger=ExportPoi$Collector",
                        "-cp", classes + ":" + classpath, "ExportPoi"] + list(paths))
    if rc != 0:
        raise RuntimeError(f"ExportPoi exited with {rc}:\n{err.strip()}")
    results = {}
    for d in json.loads(out)["files"]:
        warnings = [w for w in d.pop("warnings")
                    if not any(p.search(w) for p in readers.POI_IGNORED_WARNINGS)]
        results[d["path"]] = (None if d["error"] else d, d["error"], warnings)
    return results


NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
    "gnm": "http://www.gnumeric.org/v10.dtd",
}


def q(name):
    prefix, local = name.split(":")
    return "{" + NS[prefix] + "}" + local


class Fods:
    """A flat ODF spreadsheet: its styles, and each table's cells expanded to positions."""

    def __init__(self, text):
        self.root = ET.fromstring(text)
        self.styles = {}
        for holder in ("office:font-face-decls", "office:styles", "office:automatic-styles"):
            for parent in self.root.iter(q(holder)):
                for element in parent:
                    name = element.get(q("style:name"))
                    if name is not None:
                        self.styles[(element.tag, name)] = element
        self.by_name = {}
        for (tag, name), element in self.styles.items():
            self.by_name.setdefault(name, []).append(element)
        self._canonical = {}

    def tables(self):
        return self.root.iter(q("table:table"))

    def style(self, name):
        found = self.by_name.get(name) or []
        return found[0] if found else None

    def prop(self, style_name, kind, attribute):
        """An attribute of a style's properties element, following parent styles."""
        while style_name:
            style = self.style(style_name)
            if style is None:
                return None
            for props in style.iter(q(kind)):
                value = props.get(q(attribute))
                if value is not None:
                    return value
            style_name = style.get(q("style:parent-style-name"))
        return None

    def canonical(self, element):
        """The element as text, with every reference to a named style replaced by that style's
        own canonical text, so that renumbered automatic styles compare equal (tails left out)."""
        return ET.tostring(self.canonical_tree(element), encoding="unicode")

    def canonical_tree(self, element):
        copy = ET.Element(element.tag)
        for key, value in sorted(element.attrib.items()):
            if key == q("style:name"):
                continue
            if key.endswith("style-name") or re.search(r"}font-name(-asian|-complex)?$", key):
                value = self.canonical_style(value)
            copy.set(key, value)
        copy.text = element.text
        for child in element:
            copy.append(self.canonical_tree(child))
        return copy

    def canonical_style(self, name):
        if name not in self._canonical:
            self._canonical[name] = name  # a style that names itself cannot loop
            style = self.style(name)
            self._canonical[name] = ("style(" + self.canonical(style) + ")"
                                     if style is not None else name)
        return self._canonical[name]

    def cells(self, table):
        """{(row, col): cell element} of a table, repeats expanded (to 64 rows or columns),
        covered cells of merged blocks included."""
        out, columns = {}, []
        row = 0
        for element in table.iter():
            if element.tag == q("table:table-column"):
                repeat = int(element.get(q("table:number-columns-repeated"), "1"))
                columns += [element] * min(repeat, 64)
            if element.tag != q("table:table-row"):
                continue
            repeat = min(int(element.get(q("table:number-rows-repeated"), "1")), 64)
            for r in range(row, row + repeat):
                col = 0
                for cell in element:
                    if cell.tag not in (q("table:table-cell"), q("table:covered-table-cell")):
                        continue
                    span = min(int(cell.get(q("table:number-columns-repeated"), "1")), 64)
                    for c in range(col, col + span):
                        out[(r, c)] = cell
                    col += span
            row += repeat
        return out, columns

    def rows(self, table):
        heights, row = {}, 0
        for element in table.iter(q("table:table-row")):
            repeat = min(int(element.get(q("table:number-rows-repeated"), "1")), 64)
            height = self.prop(element.get(q("table:style-name")), "style:table-row-properties",
                               "style:row-height")
            for r in range(row, row + repeat):
                heights[r] = height
            row += repeat
        return heights


def read_libreoffice_raw(paths, work):
    """{path: (flat ODF text, error, [])}: every file converted in one soffice run."""
    soffice = shutil.which("soffice")
    if soffice is None:
        raise RuntimeError("soffice not found (install libreoffice-calc)")
    lo_dir = tempfile.mkdtemp(prefix="lo-", dir=work)
    in_dir, out_dir = os.path.join(lo_dir, "in"), os.path.join(lo_dir, "out")
    os.makedirs(in_dir)
    os.makedirs(out_dir)
    inputs = []
    for i, path in enumerate(paths):
        inputs.append(os.path.join(in_dir, f"f{i}.xls"))  # output files take the input's name
        shutil.copyfile(path, inputs[-1])
    rc, _, err = run([soffice, "--headless", "--norestore", "--nolockcheck",
                      "-env:UserInstallation=file://" + os.path.join(lo_dir, "profile"),
                      "--convert-to", "fods", "--outdir", out_dir] + inputs, timeout=900)
    said = [line for line in err.splitlines()
            if line.strip() and not any(p.search(line) for p in readers.LIBREOFFICE_KNOWN_STDERR)]
    results = {}
    for i, path in enumerate(paths):
        out = os.path.join(out_dir, f"f{i}.fods")
        if rc != 0 or not os.path.exists(out):
            results[path] = (None, f"soffice exited with {rc} and wrote no document: "
                             + " | ".join(said), [])
            continue
        with open(out, encoding="utf-8") as f:
            # NOW, TODAY, RAND and RANDBETWEEN give new results on every load.
            results[path] = (rt.normalized_volatile(f.read()), None, [])
    shutil.rmtree(lo_dir, ignore_errors=True)
    return results


def read_all(paths, args):
    """{reader: {path: (view, error, warnings)}} with LibreOffice's documents unchanged."""
    results, failures = {}, {}

    def runner(name, fn):
        try:
            results[name] = fn()
        except Exception as e:  # noqa: BLE001 - a reader that fails fails every file
            failures[name] = f"{type(e).__name__}: {e}"

    jobs = {"poi": lambda: rt.read_poi_all(paths, args.build_dir, args.java_lib),
            "libreoffice": lambda: read_libreoffice_raw(paths, args.work),
            "gnumeric": lambda: rt.read_gnumeric_all(paths, args.work)}
    threads = [threading.Thread(target=runner, args=(n, f)) for n, f in jobs.items()]
    for t in threads:
        t.start()
    runner("xlrd", lambda: rt.read_xlrd_all(paths))
    for t in threads:
        t.join()
    for name, reason in failures.items():
        results[name] = {p: (None, f"reader failed: {reason}", []) for p in paths}
    return results


def cell_text(cell):
    return "\n".join("".join(p.itertext()) for p in cell.iter(q("text:p")))


def inches(length):
    m = re.fullmatch(r"([\d.]+)(in|cm|mm|pt)", length or "")
    if not m:
        return None
    value = float(m.group(1))
    return value * {"in": 1, "cm": 1 / 2.54, "mm": 1 / 25.4, "pt": 1 / 72}[m.group(2)]


def parse_gnumeric(text):
    return ET.fromstring(text)


def gnumeric_sheets(root):
    return list(root.iter(q("gnm:Sheet")))


def gnumeric_sheet_name(sheet):
    return sheet.find(q("gnm:Name")).text


def gnumeric_cells(sheet):
    return {(int(c.get("Row")), int(c.get("Col"))): c for c in sheet.iter(q("gnm:Cell"))}


def gnumeric_style_at(sheet, row, col):
    for region in sheet.iter(q("gnm:StyleRegion")):
        if (int(region.get("startRow")) <= row <= int(region.get("endRow"))
                and int(region.get("startCol")) <= col <= int(region.get("endCol"))):
            return region.find(q("gnm:Style"))
    return None


# ---------------------------------------------------------------------------------------------
# features


def feature_expectation():
    cells = []
    for r, (kind, value) in enumerate(FEATURE_ROWS):
        cells.append([r, 0, "string", kind, "General"])
        if r == 15:  # the merged block B16:C17
            cells.append([r, 1] + value)
            cells.append([r, 2, "blank", None, None])
        elif r == 16:
            cells.append([r, 1, "blank", None, None])
            cells.append([r, 2, "blank", None, None])
        else:
            cells.append([r, 1] + value)
            cells.append([r, 2, "blank", None, None])
        for c in range(3, FEATURE_COLUMNS):
            cells.append([r, c, "blank", None, None])
    return {"streams": {"Workbook": None, "\u0005SummaryInformation": None,
                        "\u0005DocumentSummaryInformation": None},
            "sheets": [{"name": "Sheet1", "visibility": "visible", "cells": cells}]}


def check_xlrd_looks(path, problems):
    import io
    import xlrd
    log = io.StringIO()
    book = xlrd.open_workbook(path, formatting_info=True, logfile=log, verbosity=0)
    sh = book.sheet_by_index(0)

    def font(r, c):
        return book.font_list[book.xf_list[sh.cell_xf_index(r, c)].font_index]
    for r in range(len(FEATURE_ROWS)):
        f = font(r, 1)
        if (f.name, f.height) != FONT:
            problems.append(f"xlrd: B{r + 1} font {f.name} {f.height}, expected {FONT}")
        if (f.weight == 700) != (r == 0):  # the weight; xlrd's "bold" is a legacy flag bit
            problems.append(f"xlrd: B{r + 1} weight {f.weight}")
        linked = r in LINK_ROWS
        if (f.underline_type == 1) != linked or (f.colour_index == URL_COLOR_INDEX) != linked:
            problems.append(f"xlrd: B{r + 1} underline {f.underline_type} colour "
                            f"{f.colour_index}, link {linked}")
    for r in range(len(FEATURE_ROWS)):
        info = sh.rowinfo_map.get(r)
        if info is None or info.height != ROW_TWIPS:
            problems.append(f"xlrd: row {r + 1} height {info and info.height}")
    for c in range(FEATURE_COLUMNS):
        info = sh.colinfo_map.get(c)
        if info is None or info.width != COLUMN_UNITS:
            problems.append(f"xlrd: column {c} width {info and info.width}")
    if sorted(sh.merged_cells) != [(15, 17, 1, 3)]:
        problems.append(f"xlrd: merged {sh.merged_cells}")
    links = {l.frowx: rt._text(l.url_or_path) for l in sh.hyperlink_list}
    if links != LINK_ROWS:
        problems.append(f"xlrd: hyperlinks {links}")
    yellow = book.xf_list[sh.cell_xf_index(17, 1)].background
    if book.colour_map.get(yellow.pattern_colour_index) != (255, 255, 0):
        problems.append(f"xlrd: B18 fill colour index {yellow.pattern_colour_index}")
    if book.xf_list[sh.cell_xf_index(17, 1)].border.bottom_line_style != 1:
        problems.append("xlrd: B18 has no thin bottom border")
    problems += [f"xlrd: {w}" for w in rt.xlrd_warnings(log)]


def check_poi_looks(view, problems):
    sheet = view["sheets"][0]
    cells = {(c["row"], c["col"]): c for c in sheet["cells"]}
    for r in range(len(FEATURE_ROWS)):
        f = cells[(r, 1)]["font"]
        if (f["name"], f["height"]) != FONT or f["bold"] != (r == 0):
            problems.append(f"POI: B{r + 1} font {f}")
        linked = r in LINK_ROWS
        if (f["underline"] == 1) != linked or (f["color"] == URL_COLOR_INDEX) != linked:
            problems.append(f"POI: B{r + 1} underline {f['underline']} colour {f['color']}")
    if sheet["merged"] != [MERGED]:
        problems.append(f"POI: merged {sheet['merged']}")
    links = {row: address for row, col, address, label in sheet["links"] if col == 1}
    if links != LINK_ROWS:
        problems.append(f"POI: hyperlinks {sheet['links']}")
    if sheet["columns"][:FEATURE_COLUMNS] != [COLUMN_UNITS] * FEATURE_COLUMNS:
        problems.append(f"POI: column widths {sheet['columns'][:FEATURE_COLUMNS]}")
    heights = {r: h for r, h in sheet["rows"]}
    if any(heights.get(r) != ROW_TWIPS for r in range(len(FEATURE_ROWS))):
        problems.append(f"POI: row heights {sheet['rows']}")
    if cells[(17, 1)]["fill"]["pattern"] != "SOLID_FOREGROUND":
        problems.append(f"POI: B18 fill {cells[(17, 1)]['fill']}")
    if cells[(17, 1)]["borders"]["bottom"] != "THIN":
        problems.append(f"POI: B18 borders {cells[(17, 1)]['borders']}")


def check_libreoffice_looks(document, problems):
    fods = Fods(document)
    table = next(fods.tables())
    cells, columns = fods.cells(table)
    for r in range(len(FEATURE_ROWS)):
        style = cells[(r, 1)].get(q("table:style-name"))
        name = fods.prop(style, "style:text-properties", "style:font-name")
        size = fods.prop(style, "style:text-properties", "fo:font-size")
        weight = fods.prop(style, "style:text-properties", "fo:font-weight")
        underline = fods.prop(style, "style:text-properties", "style:text-underline-style")
        color = fods.prop(style, "style:text-properties", "fo:color")
        if name is None or "Tahoma" not in name or size != "8.25pt":
            problems.append(f"LibreOffice: B{r + 1} font {name} {size}")
        if (weight == "bold") != (r == 0):
            problems.append(f"LibreOffice: B{r + 1} weight {weight}")
        linked = r in LINK_ROWS
        if ((underline not in (None, "none")) != linked
                or (color == "#0000ff") != linked):
            problems.append(f"LibreOffice: B{r + 1} underline {underline} colour {color}")
        if linked:
            hrefs = [a.get(q("xlink:href")) for a in cells[(r, 1)].iter(q("text:a"))]
            if hrefs != [LINK_ROWS[r]]:
                problems.append(f"LibreOffice: B{r + 1} links {hrefs}")
    base = cells[(15, 1)]
    span = (base.get(q("table:number-columns-spanned")), base.get(q("table:number-rows-spanned")))
    if span != ("2", "2") or cells[(16, 2)].tag != q("table:covered-table-cell"):
        problems.append(f"LibreOffice: merged block spans {span}")
    widths = [inches(fods.prop(c.get(q("table:style-name")), "style:table-column-properties",
                               "style:column-width")) for c in columns[:FEATURE_COLUMNS]]
    if (None in widths or len(set(widths)) != 1
            or abs(widths[0] * 96 - COLUMN_PIXELS) > COLUMN_PIXELS * 0.15):
        problems.append(f"LibreOffice: column widths {widths} in")
    heights = fods.rows(table)
    for r in range(len(FEATURE_ROWS)):
        h = inches(heights.get(r))
        if h is None or abs(h * 72 - ROW_TWIPS / 20) > 0.05:
            problems.append(f"LibreOffice: row {r + 1} height {heights.get(r)}")
    fill = fods.prop(cells[(17, 1)].get(q("table:style-name")), "style:table-cell-properties",
                     "fo:background-color")
    if fill != "#ffff00":
        problems.append(f"LibreOffice: B18 background {fill}")


def check_gnumeric_looks(document, problems):
    sheet = gnumeric_sheets(parse_gnumeric(document))[0]
    for r in range(len(FEATURE_ROWS)):
        style = gnumeric_style_at(sheet, r, 1)
        font = style.find(q("gnm:Font")) if style is not None else None
        if font is None or font.text != "Tahoma" or float(font.get("Unit")) != 8.25:
            problems.append(f"gnumeric: B{r + 1} font {font is not None and font.attrib}")
            continue
        if (font.get("Bold") == "1") != (r == 0):
            problems.append(f"gnumeric: B{r + 1} bold {font.get('Bold')}")
        linked = r in LINK_ROWS
        if (font.get("Underline") == "1") != linked or (style.get("Fore") == "0:0:FFFF") != linked:
            problems.append(f"gnumeric: B{r + 1} underline {font.get('Underline')} "
                            f"colour {style.get('Fore')}")
        link = style.find(q("gnm:HyperLink"))
        target = link.get("target") if link is not None else None
        if target != LINK_ROWS.get(r):
            problems.append(f"gnumeric: B{r + 1} hyperlink {target}")
    merges = [m.text for m in sheet.iter(q("gnm:Merge"))]
    if merges != [MERGED]:
        problems.append(f"gnumeric: merged {merges}")
    widths = {}
    for info in sheet.iter(q("gnm:ColInfo")):
        for c in range(int(info.get("No")), int(info.get("No")) + int(info.get("Count", "1"))):
            widths[c] = float(info.get("Unit"))
    points = [widths.get(c) for c in range(FEATURE_COLUMNS)]
    if (None in points or len(set(points)) != 1
            or abs(points[0] / 0.75 - COLUMN_PIXELS) > COLUMN_PIXELS * 0.15):
        problems.append(f"gnumeric: column widths {points} pt")
    heights = {}
    for info in sheet.iter(q("gnm:RowInfo")):
        for r in range(int(info.get("No")), int(info.get("No")) + int(info.get("Count", "1"))):
            heights[r] = float(info.get("Unit"))
    if any(heights.get(r) != ROW_TWIPS / 20 for r in range(len(FEATURE_ROWS))):
        problems.append(f"gnumeric: row heights {heights}")
    style = gnumeric_style_at(sheet, 17, 1)
    if style is None or style.get("Back") != "FFFF:FFFF:0" or style.get("Shade") != "1":
        problems.append(f"gnumeric: B18 fill {style is not None and style.attrib}")


def check_formulas(path, poi, document, gnumeric_document, problems):
    view, error, warnings = poi
    if error:
        problems.append(f"POI: {error}")
    else:
        problems += [f"POI: {w}" for w in warnings]
        got = {c["row"]: c["formula"] for c in view["sheets"][0]["cells"] if c["col"] == 0}
        for row, formula, _ in FORMULAS:
            if got.get(row) != formula:
                problems.append(f"POI: A{row + 1} formula {got.get(row)!r}, expected {formula!r}")
    fods = Fods(document)
    cells, _ = fods.cells(next(fods.tables()))
    for row, formula, result in FORMULAS:
        cell = cells.get((row, 0))
        text = cell.get(q("table:formula")) if cell is not None else None
        lo = re.sub(r"\[\.([A-Z]+\d+)(?::\.([A-Z]+\d+))?\]",
                    lambda m: m.group(1) + (":" + m.group(2) if m.group(2) else ""),
                    (text or "").removeprefix("of:="))
        if lo.replace(";", ",") != formula:
            problems.append(f"LibreOffice: A{row + 1} formula {text!r}")
        value = (cell.get(q("office:value")) or cell.get(q("office:string-value"))
                 or cell_text(cell)) if cell is not None else None
        if isinstance(result, float):
            if value is None or abs(float(value) - result) > 1e-9:
                problems.append(f"LibreOffice: A{row + 1} result {value!r}, expected {result}")
        elif value != result:
            problems.append(f"LibreOffice: A{row + 1} result {value!r}, expected {result!r}")
    sheet = gnumeric_sheets(parse_gnumeric(gnumeric_document))[0]
    gcells = gnumeric_cells(sheet)
    for row, formula, _ in FORMULAS:
        text = gcells[(row, 0)].text if (row, 0) in gcells else None
        if (text or "").upper() != "=" + formula.upper():
            problems.append(f"gnumeric: A{row + 1} formula {text!r}")
    import io
    import xlrd
    log = io.StringIO()
    book = xlrd.open_workbook(path, formatting_info=True, logfile=log, verbosity=0)
    problems += [f"xlrd: {w}" for w in rt.xlrd_warnings(log)]
    if book.sheet_by_index(0).nrows != 7:
        problems.append("xlrd: the formula sheet does not have 7 rows")


def run_features(args):
    features = os.path.join(args.work, "features.xls")
    formulas = os.path.join(args.work, "formulas.xls")
    problems = []
    for kind, path in (("features", features), ("formulas", formulas)):
        rc, out, err = run([args.writer, kind, path], timeout=EXPORT_TIMEOUT)
        if rc != 0:
            print(f"FAIL writing {kind}: {err.strip()}")
            return 1
    expect = os.path.join(args.work, "features.json")
    with open(expect, "w", encoding="utf-8") as f:
        json.dump(feature_expectation(), f, indent=1)
    rc, out, err = run([sys.executable, os.path.join(HERE, "check_readers.py"), "--build-dir",
                        args.build_dir, "--file", features, "--expect", expect], timeout=900)
    if rc != 0:
        problems.append("check_readers.py: readers disagree with the values, types and formats:")
        problems += ["  " + line for line in (out + err).strip().splitlines()[-40:]]

    paths = [features, formulas]
    poi = read_poi_looks(paths, args.build_dir, args.java_lib)
    lo = read_libreoffice_raw(paths, args.work)
    gnm = rt.read_gnumeric_all(paths, args.work)
    readable = True
    for name, results in (("POI", poi), ("LibreOffice", lo), ("gnumeric", gnm)):
        for path in paths:
            view, error, warnings = results[path]
            if error:
                problems.append(f"{name}: cannot read {os.path.basename(path)}: {error}")
                readable = False
            problems += [f"{name}: {os.path.basename(path)}: {w}" for w in warnings]
    if readable:
        check_xlrd_looks(features, problems)
        check_poi_looks(poi[features][0], problems)
        check_libreoffice_looks(lo[features][0], problems)
        check_gnumeric_looks(gnm[features][0], problems)
        check_formulas(formulas, poi[formulas], lo[formulas][0], gnm[formulas][0], problems)
    for p in problems:
        print(f"FAIL {p}")
    print("features: " + ("readers disagree" if problems else "every reader agrees"))
    return 1 if problems else 0


# ---------------------------------------------------------------------------------------------
# Appending a sheet to existing workbooks


class AppendCase:
    def __init__(self, label, original, work):
        self.label = label
        self.original = os.path.abspath(original)
        self.result = os.path.join(work, "results", re.sub(r"[^A-Za-z0-9_.-]", "_", label))
        self.problems = []
        self.notes = []
        self.refusal = None
        self.known = {}


def export_into(cli, csv_path, target):
    try:
        return run([cli, "export", csv_path, target], timeout=EXPORT_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, "", f"export took more than {EXPORT_TIMEOUT} s"


def leftovers(target):
    folder, name = os.path.split(target)
    return [n for n in os.listdir(folder) if n != name and n.startswith("." + name)]


def check_refusal(case, cli, csv_path):
    shutil.copyfile(case.original, case.result)
    rc, _, err = export_into(cli, csv_path, case.result)
    expected = "quarvel-cli: " + rt.refusal_message(case.result, case.refusal[0])
    if rc != 1 or err.strip() != expected:
        case.problems.append(f"expected refusal with {expected!r}, got exit {rc}: "
                             f"{err.strip()!r}")
    if not filecmp.cmp(case.original, case.result, shallow=False):
        case.problems.append("a refused export changed the file")
    if leftovers(case.result):
        case.problems.append(f"a refused export left {leftovers(case.result)}")


def xlrd_old_view(view):
    sheets = [{k: v for k, v in s.items() if k != "selected"} for s in view["sheets"]]
    return {"datemode": view["datemode"], "names": view["names"], "sheets": sheets}


def poi_old_view(view):
    return {k: v for k, v in view.items() if k != "sheets"}, view["sheets"]


def new_sheet_problems(reader, cells, date1904):
    """`cells`: {(row, col): (type, value)} of the new sheet as the reader sees it; dates as
    serial numbers of the workbook's date system."""
    problems = []
    for pos, want in APPEND_CELLS.items():
        if want[0] == "date" and date1904:
            want = (want[0], want[1] - DAYS_1900_TO_1904)
        got = cells.get(pos)
        if got is not None and got[0] == want[0] and isinstance(want[1], float):
            ok = abs(float(got[1]) - want[1]) < 1e-9
        else:
            ok = got == want
        if not ok:
            problems.append(f"{reader}: new sheet {readers.address(*pos)} is {got!r}, "
                            f"expected {want!r}")
    return problems


def compare_xlrd(case, before, after):
    a, b = xlrd_old_view(before), xlrd_old_view(after)
    n = len(a["sheets"])
    if len(b["sheets"]) != n + 1:
        return [f"xlrd: {len(b['sheets'])} sheets after the export, {n} before"]
    problems = [f"xlrd: {d}" for d in rt.diff_json(
        {**a, "sheets": a["sheets"]}, {**b, "sheets": b["sheets"][:n]}, case.notes)]
    cells = {}
    for ref, (type_, value, fmt, xf) in after["sheets"][n]["cells"].items():
        m = re.fullmatch(r"([A-Z]+)(\d+)", ref)
        col = 0
        for ch in m.group(1):
            col = col * 26 + ord(ch) - 64
        t = "date" if type_ == "number" and "yy" in (fmt or "") else type_
        cells[(int(m.group(2)) - 1, col - 1)] = (t, value if t != "boolean" else bool(value))
    return problems + new_sheet_problems("xlrd", cells, after["datemode"] == 1)


def compare_poi(case, before, after):
    rest_a, sheets_a = poi_old_view(before)
    rest_b, sheets_b = poi_old_view(after)
    n = len(sheets_a)
    if len(sheets_b) != n + 1:
        return [f"POI: {len(sheets_b)} sheets after the export, {n} before"]
    problems = [f"POI: {d}" for d in rt.diff_json({**rest_a, "sheets": sheets_a},
                                                   {**rest_b, "sheets": sheets_b[:n]},
                                                   case.notes)]
    # The new sheet's cells as export_poi.java reads them: PoiDump --full reads the comments of
    # the earlier sheets first, and POI then finds the cell formats of a workbook with notes at
    # shifted places (it does the same to the original), which would make its date a number.
    view, error, _ = case.poi_looks
    if error:
        return problems + [f"POI: cannot read the result: {error}"]
    cells = {(c["row"], c["col"]): (c["type"], c["value"]) for c in view["sheets"][n]["cells"]}
    return problems + new_sheet_problems("POI", cells, after["date1904"])


def lo_names(fods):
    """Defined names, sorted, "\\" in names as "_": soffice orders them and keeps or replaces a
    backslash depending on what it read before in the same run."""
    names = []
    for tag in ("table:named-range", "table:named-expression"):
        for e in fods.root.iter(q(tag)):
            names.append(sorted((k, v.replace("\\", "_") if k == q("table:name") else v)
                                for k, v in e.attrib.items()))
    return sorted(names)


def compare_libreoffice(case, before, after):
    fa, fb = Fods(before), Fods(after)
    ta = {t.get(q("table:name")): t for t in fa.tables()}
    tb = {t.get(q("table:name")): t for t in fb.tables()}
    problems = []
    added = [name for name in tb if name not in ta]
    if len(added) != 1 or len(tb) != len(ta) + 1:
        return [f"LibreOffice: sheets {list(ta)} before, {list(tb)} after"]
    for name, table in ta.items():
        if name not in tb:
            problems.append(f"LibreOffice: sheet {name!r} is gone")
        elif fa.canonical(table) != fb.canonical(tb[name]):
            problems.append(f"LibreOffice: sheet {name!r} differs")
            problems += [f"  {line}" for line in rt.diff_text(
                fa.canonical(table).replace("><", ">\n<"),
                fb.canonical(tb[name]).replace("><", ">\n<"), 8)]
    if lo_names(fa) != lo_names(fb):
        problems.append(f"LibreOffice: defined names {lo_names(fa)} before, {lo_names(fb)} after")
    cells, _ = fb.cells(tb[added[0]])
    seen = {}
    for pos, cell in cells.items():
        kind = cell.get(q("office:value-type"))
        if kind in ("float", "percentage", "currency"):
            seen[pos] = ("number", float(cell.get(q("office:value"))))
        elif kind == "date":
            seen[pos] = ("date", cell.get(q("office:date-value")))
        elif kind == "boolean":
            seen[pos] = ("boolean", cell.get(q("office:boolean-value")) == "true")
        elif kind == "string":
            seen[pos] = ("string", cell_text(cell))
    # Dates by their text, booleans as the numbers 1 and 0.
    if seen.get((1, 2)) in (("date", "2018-06-07T00:00:00"), ("date", "2018-06-07")):
        seen[(1, 2)] = ("date", APPEND_CELLS[(1, 2)][1])
    if seen.get((2, 1)) == ("number", 1.0):
        seen[(2, 1)] = ("boolean", True)
    return problems + new_sheet_problems("LibreOffice", seen, False)


def compare_gnumeric(case, before, after):
    sa = {gnumeric_sheet_name(s): s for s in gnumeric_sheets(parse_gnumeric(before))}
    sb = {gnumeric_sheet_name(s): s for s in gnumeric_sheets(parse_gnumeric(after))}
    added = [name for name in sb if name not in sa]
    if len(added) != 1 or len(sb) != len(sa) + 1:
        return [f"gnumeric: sheets {list(sa)} before, {list(sb)} after"]
    problems = []
    for sheet in list(sa.values()) + list(sb.values()):
        sheet.tail = None  # the layout after the sheet depends on what follows it
    for name, sheet in sa.items():
        text_a = ET.tostring(sheet, encoding="unicode")
        text_b = ET.tostring(sb[name], encoding="unicode") if name in sb else None
        if text_a != text_b:
            problems.append(f"gnumeric: sheet {name!r} differs")
            problems += [f"  {line}" for line in rt.diff_text(text_a, text_b or "", 8)]
    seen = {}
    for pos, cell in gnumeric_cells(sb[added[0]]).items():
        kind = cell.get("ValueType")
        if kind == "40":
            seen[pos] = ("number", float(cell.text))
        elif kind == "20":
            seen[pos] = ("boolean", cell.text.upper() == "TRUE")
        elif kind == "60":
            seen[pos] = ("string", cell.text)
    if seen.get((1, 2), ("",))[0] == "number":
        seen[(1, 2)] = ("date", seen[(1, 2)][1])  # gnumeric has no date type
    date1904 = any(e.get(q("gnm:DateConvention")) == "Apple:1904"
                   for e in parse_gnumeric(after).iter(q("gnm:Calculation")))
    return problems + new_sheet_problems("gnumeric", seen, date1904)


COMPARE = {"xlrd": compare_xlrd, "poi": compare_poi, "libreoffice": compare_libreoffice,
           "gnumeric": compare_gnumeric}


def run_append(cases, args):
    os.makedirs(os.path.join(args.work, "results"), exist_ok=True)
    csv_path = os.path.join(args.work, "append.csv")
    with open(csv_path, "w", encoding="utf-8") as f:
        f.write(APPEND_CSV)
    checked = []
    for case in cases:
        if case.refusal is not None:
            check_refusal(case, args.cli, csv_path)
            continue
        shutil.copyfile(case.original, case.result)
        rc, _, err = export_into(args.cli, csv_path, case.result)
        if rc != 0 or err.strip():
            case.problems.append(f"export failed (exit {rc}): {err.strip()}")
            continue
        if leftovers(case.result):
            case.problems.append(f"the export left {leftovers(case.result)}")
        checked.append(case)
    paths = [c.original for c in checked] + [c.result for c in checked]
    results = read_all(paths, args) if checked else {}
    looks = read_poi_looks([c.result for c in checked], args.build_dir, args.java_lib) \
        if checked else {}
    for case in checked:
        case.poi_looks = looks[case.result]
        xlrd_view = results["xlrd"][case.original][0]
        if xlrd_view is not None and not any(sh["cells"] for sh in xlrd_view["sheets"]):
            case.known.setdefault("libreoffice", NO_CELLS_LIBREOFFICE)
        for reader in rt.READER_NAMES:
            view_a, error_a, warnings_a = results[reader][case.original]
            view_b, error_b, warnings_b = results[reader][case.result]
            problems = [f"{reader}: warns about the result only: {w}"
                        for w in warnings_b if w not in warnings_a][:5]
            if error_b is not None and error_a is None:
                problems.append(f"{reader}: cannot open the result: {error_b}")
            elif error_b is not None or error_a is not None:
                case.notes.append(f"{reader}: cannot open the original ({error_a}) or the "
                                  f"result ({error_b})")
                continue
            else:
                try:
                    problems += COMPARE[reader](case, view_a, view_b)
                except Exception as e:  # noqa: BLE001 - a view we cannot compare is a finding
                    problems.append(f"{reader}: comparing failed: {type(e).__name__}: {e}")
            if reader in case.known:
                if problems:
                    case.notes.append(f"{reader}: known difference ({case.known[reader]}): "
                                      f"{problems[0]}")
            else:
                case.problems += problems
    return report(cases)


def report(cases):
    failures = 0
    for case in cases:
        suffix = f" (refused: {case.refusal[1]})" if case.refusal else (
            " (known differences: " + ", ".join(sorted(case.known)) + ")" if case.known else "")
        print(f"{'FAIL' if case.problems else 'ok  '} {case.label}{suffix}")
        for p in case.problems[:40]:
            print(f"     {p}")
        if len(case.problems) > 40:
            print(f"     ... and {len(case.problems) - 40} more")
        for n in case.notes:
            print(f"     note: {n}")
        failures += bool(case.problems)
    print(f"{len(cases) - failures} of {len(cases)} workbooks keep their sheets and get the new one")
    return 1 if failures else 0


# Why LibreOffice sees the earlier sheets of a workbook without any cell differently once a
# sheet with cells is appended: it leaves the file's Normal style out of its Default cell style
# while no sheet has cells, and takes it in afterwards (quarvel-cli set does the same).
NO_CELLS_LIBREOFFICE = "Default cell style taken from the Normal style only once cells exist"


# Files a reader sees differently once a sheet is appended, beside round_trip.py's EXCEPTIONS,
# with the reason; the other readers must agree.
APPEND_EXCEPTIONS = {
    # The PALETTE record holds one colour where the format asks for 56. The new sheet's formats
    # use palette positions beyond it (black text, white fill), which readers take from the
    # default palette; gnumeric warns about each and shows black instead.
    "poi/WrongFormulaRecordType.xls": {
        "gnumeric": "warns about colours beyond a PALETTE record of one colour"},
}


def run_append_corpus(args):
    rows = rt.corpus_rows(args.corpus)
    k, n = (int(x) for x in args.batch.split("/"))
    cases = []
    for row in rt.batch_of(rows, args.corpus, k, n):
        case = AppendCase(row["file"], os.path.join(args.corpus, row["file"]), args.work)
        entry = rt.EXCEPTIONS.get(row["file"])
        if entry is not None and entry[0] == "refused":
            case.refusal = (entry[1], entry[2])
        elif entry is not None and entry[0] == "differs":
            case.known = dict(entry[1])
        case.known.update(APPEND_EXCEPTIONS.get(row["file"], {}))
        cases.append(case)
    return run_append(cases, args)


def run_append_generated(args):
    try:
        path = samples.WRITERS[args.writer](args.work, args)
    except Exception as e:  # noqa: BLE001 - a writer that fails is a test failure
        print(f"FAIL {args.writer}: writing the sample failed: {type(e).__name__}: {e}")
        return 1
    return run_append([AppendCase(f"{args.writer} sample", path, args.work)], args)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="the quarvel-cli executable")
    parser.add_argument("--build-dir", required=True, help="where Java readers are compiled")
    parser.add_argument("--work", required=True, help="folder for results and reader output")
    parser.add_argument("--java-lib", default="/usr/share/java")
    sub = parser.add_subparsers(dest="mode", required=True)
    features = sub.add_parser("features")
    features.add_argument("--writer", required=True, help="the quarvel_export_writer executable")
    corpus = sub.add_parser("append-corpus")
    corpus.add_argument("--corpus", required=True)
    corpus.add_argument("--batch", default="1/1", help="K/N: the K-th of N batches")
    generated = sub.add_parser("append-generated")
    generated.add_argument("--writer", required=True, choices=["poi", "xlwt"])
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    if os.path.isdir(args.work):
        shutil.rmtree(args.work)
    os.makedirs(args.work)
    return {"features": run_features, "append-corpus": run_append_corpus,
            "append-generated": run_append_generated}[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())
