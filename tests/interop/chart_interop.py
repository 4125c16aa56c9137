#!/usr/bin/python3
"""Chart sheets as independent readers see them.

go:     quarvel-cli go --chart against serve-demo (with and without --whole-table) and export
        --chart of a table with a text column; then
        - xlrd reads the data sheet exactly as in the same workbook written without --chart;
        - Apache POI's HSSFChart finds one line chart on the sheet "<data> chart" with one series
          per value column, named by the header, over the data sheet's cell ranges;
        - LibreOffice converts the workbook to PDF and the chart's page shows axes and the
          series' lines (checked by pixels; the same check fails on the workbook without chart);
        - gnumeric (ssconvert to .gnumeric) keeps a graph with the same series ranges.
long:   charts of tables longer than a sheet: go --chart against serve-demo for three years at 15m,
        export --chart of 70,000 rows, and 150,000 then 70,000 rows exported --chart into one
        sheet; then
        - POI finds a line chart on "<data> chart" after every data sheet, each series' values
          inside that data sheet, over its own rows;
        - the sheet "Data (2)" carries its hidden name that refers to Data (POI, gnumeric, and
          xlrd on LibreOffice's own .xls of the workbook, where the name is kept but no longer
          hidden), and the re-export left no "Data (3)";
        - LibreOffice draws every chart sheet (PDF of a copy whose data sheets are hidden).
corpus: every corpus workbook that holds charts (chart sheets or charts embedded in a
        worksheet) gets a data sheet and its chart appended; each chart substream it had stays
        byte for byte, and POI and gnumeric see the same charts and series as before, plus ours.
"""
import argparse
import csv
import gzip
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import olefile
import xlrd

POI_JARS = ["poi.jar", "commons-collections4.jar", "commons-math3.jar", "commons-codec.jar"]
GNM = {"gnm": "http://www.gnumeric.org/v10.dtd"}
HERE = os.path.dirname(os.path.abspath(__file__))

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


# --- Readers --------------------------------------------------------------------------------

def poi_charts(build_dir, files):
    return poi_dump(build_dir, files)[0]


def poi_dump(build_dir, files):
    """POI's charts of each file, and its defined names."""
    classpath = ":".join(os.path.join("/usr/share/java", j) for j in POI_JARS)
    classes = os.path.join(build_dir, "poi-chart-dump")
    os.makedirs(classes, exist_ok=True)
    r = run(["javac", "-nowarn", "-encoding", "UTF-8", "-d", classes, "-cp", classpath,
             os.path.join(HERE, "PoiChartDump.java")])
    if r.returncode != 0:
        raise RuntimeError("javac failed:\n" + r.stdout + r.stderr)
    r = run(["java", "-cp", classes + ":" + classpath, "PoiChartDump"] + list(files))
    if r.returncode != 0:
        raise RuntimeError("PoiChartDump failed:\n" + r.stderr)
    charts = {f: [] for f in files}
    names = {}
    for line in r.stdout.splitlines():
        chart = json.loads(line)
        if "names" in chart:
            names[chart["file"]] = chart["names"]
            continue
        # The link formulas with their sheets, apart from what the other checks compare.
        chart["values_refs"] = [s.pop("values_ref") for s in chart["series"]]
        charts[chart["file"]].append(chart)
    return charts, names


def gnumeric_graphs(path, work):
    """Per sheet name, the series of each graph: (name dimension, categories, values)."""
    out = os.path.join(work, os.path.basename(path) + ".gnumeric")
    r = run(["ssconvert", "--export-type=Gnumeric_XmlIO:sax", path, out])
    if r.returncode != 0 or not os.path.exists(out):
        raise RuntimeError(f"ssconvert failed on {path}: {r.stderr}")
    root = ET.fromstring(gzip.open(out).read())
    graphs = {}
    for sheet in root.iterfind(".//gnm:Sheet", GNM):
        name = sheet.find("gnm:Name", GNM).text
        for graph in sheet.iterfind(".//gnm:SheetObjectGraph", GNM):
            series = []
            for s in graph.iter("GogObject"):
                if s.get("role") != "Series":
                    continue
                dims = {d.get("id"): (d.text or "") for d in s.iter("dimension")}
                series.append((dims.get("-1"), dims.get("0"), dims.get("1")))
            graphs.setdefault(name, []).append(series)
    return graphs


def pdf_pages(path, work, profile):
    r = run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
             "--convert-to", "pdf", "--outdir", work, path], timeout=240)
    pdf = os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".pdf")
    if not os.path.exists(pdf):
        raise RuntimeError(f"LibreOffice did not convert {path}: {r.stdout}{r.stderr}")
    return pdf


def pdf_page_count(pdf):
    return int(re.search(r"Pages:\s+(\d+)", run(["pdfinfo", pdf]).stdout).group(1))


def last_page_pixels(pdf, work):
    return page_pixels(pdf, work, pdf_page_count(pdf))


def page_pixels(pdf, work, page):
    prefix = os.path.join(work, f"{os.path.basename(pdf)}-{page}-page")
    run(["pdftoppm", "-r", "60", "-f", str(page), "-l", str(page), pdf, prefix], check=True)
    ppm = [f for f in os.listdir(work) if f.startswith(os.path.basename(prefix))][0]
    data = open(os.path.join(work, ppm), "rb").read()
    # P6 header: magic, width, height, maximum, then RGB bytes.
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    width, height = int(fields.group(1)), int(fields.group(2))
    return width, height, data[fields.end():]


def chart_drawn(width, height, rgb):
    """What the page shows: the longest dark horizontal and vertical runs (axes, frames) and how
    wide the pixels of each line colour spread (fraction of the page width)."""
    def pixel(x, y):
        i = 3 * (y * width + x)
        return rgb[i], rgb[i + 1], rgb[i + 2]

    def dark(p):
        return max(p) < 90

    longest_row = 0
    for y in range(height):
        run_length = 0
        for x in range(width):
            run_length = run_length + 1 if dark(pixel(x, y)) else 0
            longest_row = max(longest_row, run_length)
    longest_col = 0
    for x in range(width):
        run_length = 0
        for y in range(height):
            run_length = run_length + 1 if dark(pixel(x, y)) else 0
            longest_col = max(longest_col, run_length)
    colours = {"blue": lambda r, g, b: b > 170 and r < 90 and g < 90,
               "red": lambda r, g, b: r > 170 and g < 90 and b < 90,
               "green": lambda r, g, b: g > 90 and r < 60 and b < 60}
    spread = {}
    for name, test in colours.items():
        xs = {x for y in range(height) for x in range(width) if test(*pixel(x, y))}
        spread[name] = (max(xs) - min(xs)) / width if xs else 0.0
    return longest_row / width, longest_col / height, spread


def check_pdf_chart(label, path, work, profile, expect_chart):
    work = os.path.join(work, "pdf-" + label)
    os.makedirs(work)
    pdf = pdf_pages(path, work, profile)
    row, col, spread = chart_drawn(*last_page_pixels(pdf, work))
    lines = [name for name, s in spread.items() if s >= 0.4]
    drawn = row >= 0.4 and col >= 0.3 and len(lines) >= 1
    print(f"{label}: LibreOffice page: axis runs {row:.2f} of the width, {col:.2f} of the "
          f"height; line colours spread {spread}")
    if drawn != expect_chart:
        fail(f"{label}: LibreOffice's last PDF page {'lacks' if expect_chart else 'shows'} a "
             f"chart (axis runs {row:.2f}/{col:.2f}, lines {lines})")


# --- go -----------------------------------------------------------------------------------

def start_demo(cli, work):
    log = open(os.path.join(work, "server.out"), "w+")
    server = subprocess.Popen([cli, "serve-demo"], stdout=log, stderr=subprocess.STDOUT)
    for _ in range(200):
        log.seek(0)
        m = re.match(r"listening on (http://127\.0\.0\.1:\d+/)", log.read())
        if m:
            return server, m.group(1)
        subprocess.run(["sleep", "0.05"])
    server.kill()
    raise RuntimeError("serve-demo did not start")


def go(cli, folder, url, *flags):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "links.ini"), "w") as f:
        f.write(f"Station A|{url}series/station-a?range=#DATE&term=#TERM\n")
    r = run([cli, "go", "--link", "Station A", "--from", "2018-06-08", "--to", "2018-06-08",
             "--term", "1h", *flags], cwd=folder, env=dict(os.environ, LC_ALL="C"))
    if r.returncode != 0:
        raise RuntimeError(f"go {' '.join(flags)} failed: {r.stderr}")
    return os.path.join(folder, "Station A_20180608-20180608_1h.xls")


def xlrd_cells(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    return book.sheet_names(), [[(c.ctype, c.value) for c in book.sheet_by_index(0).row(r)]
                                for r in range(book.sheet_by_index(0).nrows)]


def col_letter(c):
    return chr(ord("A") + c)


def expected_series(header, value_cols, first_row, last_row, col_offset, time_col):
    out = []
    for c in value_cols:
        letter = col_letter(c - col_offset)
        cats = (f"{col_letter(time_col - col_offset)}{first_row}:"
                f"{col_letter(time_col - col_offset)}{last_row}" if time_col is not None
                else "A1:A1")
        out.append({"title": header[c], "values": f"{letter}{first_row}:{letter}{last_row}",
                    "categories": cats, "count": last_row - first_row + 1})
    return out


def run_go(args):
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    profile = os.path.join(work, "lo-profile")
    server, url = start_demo(args.cli, work)
    try:
        whole_chart = go(args.cli, os.path.join(work, "whole-chart"), url, "--whole-table",
                         "--chart")
        whole_plain = go(args.cli, os.path.join(work, "whole-plain"), url, "--whole-table")
        part_chart = go(args.cli, os.path.join(work, "part-chart"), url, "--chart")
        # A second Go into the same workbook appends a sheet and its own chart.
        go(args.cli, os.path.join(work, "part-chart"), url, "--chart")
    finally:
        server.terminate()
        server.wait()

    rows = list(csv.reader(open(os.path.join(work, "whole-chart", "data.tmp"), newline="")))
    header, n = rows[0], len(rows) - 1
    # A table with a text column: the export leaves it out of the chart.
    text_csv = os.path.join(work, "with_text.csv")
    with open(text_csv, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(header[:2] + ["Station"] + header[2:])
        for row in rows[1:]:
            w.writerow(row[:2] + ["north"] + row[2:])
    text_chart = os.path.join(work, "with_text.xls")
    r = run([args.cli, "export", text_csv, text_chart, "--chart"],
            env=dict(os.environ, LC_ALL="C"))
    if r.returncode != 0:
        raise RuntimeError("export --chart failed: " + r.stderr)

    # xlrd: the data sheet as without the chart (xlrd lists worksheets only).
    if xlrd_cells(whole_chart) != xlrd_cells(whole_plain):
        fail("xlrd: the data sheet of the workbook with a chart differs from the one without")
    names, cells = xlrd_cells(whole_chart)
    if len(cells) != n + 1 or cells[1][1][0] != xlrd.XL_CELL_NUMBER:
        fail(f"xlrd: data sheet has {len(cells)} rows, expected {n + 1} with numbers")

    values = list(range(1, len(header)))
    whole_series = expected_series(header, values, 2, n + 1, 0, 0)
    # Without the header row and the time column: names from the header texts, the points
    # numbered, the values from column A on.
    part_series = expected_series(header, values, 1, n, 1, None)
    text_series = expected_series(header[:2] + ["Station"] + header[2:], [1] + list(range(3, len(header) + 1)), 2,
                                  n + 1, 0, 0)
    # One chart after each data sheet (the second Go appended a sheet with its own chart).
    expect = {path: [(name + " chart", series) for name in xlrd_cells(path)[0]]
              for path, series in ((whole_chart, whole_series), (part_chart, part_series),
                                   (text_chart, text_series))}
    if len(expect[part_chart]) != 2:
        fail(f"xlrd: {part_chart} has {len(expect[part_chart])} data sheets, expected 2")
    charts = poi_charts(args.build_dir, list(expect) + [whole_plain])
    for path, wanted in expect.items():
        seen = [(c["sheet_name"], c["series"]) for c in charts[path]]
        print(f"POI {os.path.basename(path)}: charts on {[name for name, _ in seen]}")
        if seen != wanted:
            fail(f"POI {os.path.basename(path)}:\n  saw      {seen}\n  expected {wanted}")
        if any(c["type"] != "Line" for c in charts[path]):
            fail(f"POI {os.path.basename(path)}: not a line chart: {charts[path]}")
    if charts[whole_plain]:
        fail(f"POI finds a chart in the workbook written without --chart: {charts[whole_plain]}")

    # gnumeric: a graph with the same series, named by the header cells.
    graphs = gnumeric_graphs(whole_chart, work)
    data_sheet = xlrd_cells(whole_chart)[0][0]
    ref = data_sheet + "!" if re.fullmatch(r"\w+", data_sheet) else "'" + data_sheet + "'!"
    wanted_series = [(f"{ref}${col_letter(c)}$1", f"{ref}$A$2:$A${n + 1}",
                      f"{ref}${col_letter(c)}$2:${col_letter(c)}${n + 1}") for c in values]
    if graphs.get(data_sheet + " chart") != [wanted_series]:
        fail(f"gnumeric: graphs {graphs}\n  expected on {data_sheet} chart: {wanted_series}")

    # LibreOffice: the chart page shows axes and lines; the same check fails without a chart.
    check_pdf_chart("whole-chart", whole_chart, work, profile, True)
    check_pdf_chart("whole-plain", whole_plain, work, profile, False)
    return 0 if not failures else 1


# --- long -----------------------------------------------------------------------------------

CONTINUATION_NAME = "Quarvel_ContinuationOf"


def only_chart_sheets(path, out):
    """A copy of the workbook with its worksheets hidden and the first chart sheet shown, so that
    LibreOffice's PDF holds the chart pages alone (a full data sheet prints on a thousand)."""
    shutil.copyfile(path, out)
    ole = olefile.OleFileIO(out, write_mode=True)
    stream = bytearray(ole.openstream("Workbook").read())
    pos, index, first_chart, window1 = 0, 0, None, None
    while pos + 4 <= len(stream):
        rid, size = struct.unpack_from("<HH", stream, pos)
        if rid == 0x000A:  # EOF of the globals
            break
        if rid == 0x003D:
            window1 = pos + 4
        if rid == 0x0085:
            if stream[pos + 4 + 5] == 0x00:  # a worksheet: hidden
                stream[pos + 4 + 4] = (stream[pos + 4 + 4] & ~0x03) | 0x01
            elif first_chart is None:
                first_chart = index
            index += 1
        pos += 4 + size
    struct.pack_into("<HH", stream, window1 + 10, first_chart, first_chart)
    ole.write_stream("Workbook", bytes(stream))
    ole.close()


def sheet_of_ref(ref):
    """The sheet part of a POI formula "'My sheet'!B2:B9" or "Data!B2:B9"."""
    sheet = ref.rsplit("!", 1)[0]
    return sheet[1:-1].replace("''", "'") if sheet.startswith("'") else sheet


def long_csv(path, rows):
    with open(path, "w") as f:
        f.write("Time,Temperature,Humidity\n")
        for i in range(rows):
            f.write(f"2016-01-{1 + i // 96 % 28:02d} {i // 4 % 24:02d}:{i % 4 * 15:02d},"
                    f"{i % 40 * 0.5 - 5:g},{60 + i % 35}\n")


def run_long(args):
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, LC_ALL="C")
    server, url = start_demo(args.cli, work)
    try:
        folder = os.path.join(work, "go")
        os.makedirs(folder)
        with open(os.path.join(folder, "links.ini"), "w") as f:
            f.write(f"Station A|{url}series/station-a?range=#DATE&term=#TERM\n")
        r = run([args.cli, "go", "--link", "Station A", "--from", "2016-01-01", "--to",
                 "2018-12-31", "--term", "15m", "--chart"], cwd=folder, env=env)
    finally:
        server.terminate()
        server.wait()
    if r.returncode != 0:
        fail(f"go --chart of three years at 15m: exit {r.returncode}: {r.stderr.strip()}")
        return 1
    go_book = os.path.join(folder, "Station A_20160101-20181231_15m.xls")

    long_csv(os.path.join(work, "long70.csv"), 70000)
    long_csv(os.path.join(work, "long150.csv"), 150000)
    export_book = os.path.join(work, "export70.xls")
    re_book = os.path.join(work, "reexport.xls")
    for csv_name, book, flags in (("long70.csv", export_book, []),
                                  ("long150.csv", re_book, ["--sheet", "Data"]),
                                  ("long70.csv", re_book, ["--sheet", "Data"])):
        r = run([args.cli, "export", os.path.join(work, csv_name), book, "--chart"] + flags,
                env=env)
        if r.returncode != 0:
            fail(f"export --chart {csv_name} {flags}: {r.stderr.strip()}")
            return 1

    # The data sheets (xlrd lists worksheets only) and the rows each chart must show: the go
    # workbook in the window's layout (no header, no time column), the exports whole.
    data_names = {b: xlrd.open_workbook(b, on_demand=True).sheet_names()
                  for b in (go_book, export_book, re_book)}
    n_go = 105216
    expect_values = {go_book: ["A1:A65536", f"A1:A{n_go - 65536}"],
                     export_book: ["B2:B65536", "B2:B4466"],
                     re_book: ["B2:B65536", "B2:B4466"]}
    if data_names[re_book] != ["Data", "Data (2)"]:
        fail(f"re-export: worksheets {data_names[re_book]}, expected Data and Data (2)")
    charts, names = poi_dump(args.build_dir, list(expect_values))
    for book, values in expect_values.items():
        label = os.path.basename(book)
        if len(data_names[book]) != 2:
            fail(f"{label}: worksheets {data_names[book]}, expected two")
            continue
        seen = {c["sheet_name"]: c for c in charts[book]}
        print(f"POI {label}: charts on {list(seen)}")
        if sorted(seen) != sorted(d + " chart" for d in data_names[book]):
            fail(f"POI {label}: charts on {list(seen)}, expected one per data sheet")
            continue
        for data, wanted in zip(data_names[book], values):
            chart = seen[data + " chart"]
            sheets = {sheet_of_ref(ref) for ref in chart["values_refs"]}
            first = chart["series"][0]["values"] if chart["series"] else None
            print(f"  {data} chart: {len(chart['series'])} series over {sheets}, first {first}")
            if chart["type"] != "Line" or sheets != {data} or first != wanted:
                fail(f"POI {label}: chart of {data}: {chart['type']}, series over {sheets} "
                     f"first {first}; expected Line over {data} first {wanted}")

    # The continuation's record: a hidden name of sheet Data (2) referring to Data.
    poi_sheets = [c["sheet_name"] for c in charts[re_book]]
    marks = [n for n in names.get(re_book, []) if n["name"] == CONTINUATION_NAME]
    print(f"POI names of {os.path.basename(re_book)}: {names.get(re_book)}")
    if [(m["sheet"], m["hidden"], m["formula"]) for m in marks] != [(2, True, "Data!$A$1")]:
        fail(f"POI: continuation names {marks}, expected one, hidden, of sheet 2, Data!$A$1 "
             f"(charts on {poi_sheets})")
    gnm = os.path.join(work, "reexport.gnumeric")
    r = run(["ssconvert", "--export-type=Gnumeric_XmlIO:sax", re_book, gnm])
    if r.returncode != 0:
        fail(f"gnumeric cannot read the re-exported workbook: {r.stderr}")
    else:
        root = ET.fromstring(gzip.open(gnm).read())
        kept = {}
        for sheet in root.iterfind(".//gnm:Sheet", GNM):
            for name in sheet.iterfind("gnm:Names/gnm:Name", GNM):
                if name.find("gnm:name", GNM).text == CONTINUATION_NAME:
                    kept[sheet.find("gnm:Name", GNM).text] = name.find("gnm:value", GNM).text
        print(f"gnumeric: continuation names {kept}")
        if kept != {"Data (2)": "Data!$A$1"}:
            fail(f"gnumeric: continuation names {kept}, expected on Data (2): Data!$A$1")

    profile = os.path.join(work, "lo-profile")
    lo_dir = os.path.join(work, "lo-xls")
    r = run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
             "xls", "--outdir", lo_dir, re_book], timeout=300)
    lo_book = os.path.join(lo_dir, "reexport.xls")
    if not os.path.exists(lo_book):
        fail(f"LibreOffice did not convert the re-exported workbook: {r.stdout}{r.stderr}")
    else:
        book = xlrd.open_workbook(lo_book, on_demand=True)
        # LibreOffice keeps the name, its sheet and its reference; it writes it unhidden.
        found = [(n.scope, [ref.coords for ref in n.result.value])
                 for n in book.name_obj_list
                 if n.name == CONTINUATION_NAME and n.result is not None]
        data = book.sheet_names().index("Data")
        cont = book.sheet_names().index("Data (2)")
        print(f"LibreOffice's .xls: continuation names {found} (Data is {data})")
        if found != [(cont, [(data, data + 1, 0, 1, 0, 1)])]:
            fail(f"LibreOffice's .xls: continuation names {found}, expected on sheet {cont} "
                 f"referring to A1 of sheet {data}")

    # LibreOffice draws the chart sheets of the go workbook, each on a page of its own.
    charts_only = os.path.join(work, "charts-only.xls")
    only_chart_sheets(go_book, charts_only)
    pdf_dir = os.path.join(work, "pdf")
    os.makedirs(pdf_dir)
    pdf = pdf_pages(charts_only, pdf_dir, profile)
    pages = pdf_page_count(pdf)
    if pages != 2:
        fail(f"LibreOffice: {pages} PDF pages of the chart sheets, expected 2")
    for page in range(1, pages + 1):
        row, col, spread = chart_drawn(*page_pixels(pdf, pdf_dir, page))
        lines = [name for name, s in spread.items() if s >= 0.4]
        print(f"LibreOffice page {page}: axis runs {row:.2f}/{col:.2f}, colours {spread}")
        if not (row >= 0.4 and col >= 0.3 and lines):
            fail(f"LibreOffice page {page} lacks a chart (axis runs {row:.2f}/{col:.2f}, "
                 f"lines {lines})")
    return 0 if not failures else 1


# --- corpus -------------------------------------------------------------------------------

def workbook_stream(path):
    ole = olefile.OleFileIO(path)
    for name in ("Workbook", "Book", "WORKBOOK", "BOOK"):
        if ole.exists(name):
            return ole.openstream(name).read()
    return None


def chart_substreams(stream):
    """Every chart substream (BOF of type chart to its EOF), bytes, in stream order."""
    out = []
    pos, start, depth = 0, None, 0
    while pos + 4 <= len(stream):
        rid, size = struct.unpack_from("<HH", stream, pos)
        if rid == 0x0809 and size >= 4:
            depth += 1
            if struct.unpack_from("<H", stream, pos + 6)[0] == 0x0020 and start is None:
                start, chart_depth = pos, depth
        elif rid == 0x000A:
            if start is not None and depth == chart_depth:
                out.append(stream[start:pos + 4])
                start = None
            depth -= 1
        pos += 4 + size
    return out


def without_selection(substream):
    """The substream with WINDOW2's selected and shown bits cleared: the export selects the sheet
    it is asked to show, so a chart sheet that was selected is selected no longer."""
    out = bytearray(substream)
    pos = 0
    while pos + 4 <= len(out):
        rid, size = struct.unpack_from("<HH", out, pos)
        if rid == 0x023E and size >= 2:
            flags = struct.unpack_from("<H", out, pos + 4)[0]
            struct.pack_into("<H", out, pos + 4, flags & ~0x0600)
        pos += 4 + size
    return bytes(out)


def run_corpus(args):
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    csv_path = os.path.join(work, "series.csv")
    with open(csv_path, "w") as f:
        f.write("Timestamp,Temperature,Humidity\n")
        for i in range(24):
            f.write(f"2018-06-08 {i:02d}:00,{7 + i * 0.1:.1f},{80 - i}\n")
    originals, appended = [], []
    for root, _, files in os.walk(args.corpus):
        for name in sorted(files):
            path = os.path.join(root, name)
            if not name.lower().endswith(".xls"):
                continue
            try:
                stream = workbook_stream(path)
            except Exception:
                continue
            if not stream or not chart_substreams(stream):
                continue
            out = os.path.join(work, os.path.relpath(path, args.corpus).replace("/", "__"))
            shutil.copyfile(path, out)
            r = run([args.cli, "export", csv_path, out, "--chart", "--sheet", "Appended"],
                    env=dict(os.environ, LC_ALL="C"))
            if r.returncode != 0:
                # Files the engine refuses to open (encrypted, damaged) are not about charts.
                if "cannot be read" in r.stderr or "password" in r.stderr or "BIFF" in r.stderr:
                    print(f"skipped {name}: {r.stderr.strip()}")
                    continue
                fail(f"{name}: export --chart failed: {r.stderr.strip()}")
                continue
            before = [without_selection(c) for c in chart_substreams(stream)]
            after = [without_selection(c) for c in chart_substreams(workbook_stream(out))]
            if after[:len(before)] != before or len(after) != len(before) + 1:
                fail(f"{name}: chart substreams changed ({len(before)} before, {len(after)} "
                     f"after; the first {len(before)} must be the same bytes)")
            originals.append(path)
            appended.append(out)
    print(f"{len(originals)} corpus workbooks with charts")
    if len(originals) < 5:
        fail(f"only {len(originals)} corpus workbooks with charts found")

    charts = poi_charts(args.build_dir, originals + appended)
    for original, out in zip(originals, appended):
        old = [(c["sheet_name"], c["series"]) for c in charts[original]]
        new = [(c["sheet_name"], c["series"]) for c in charts[out]]
        ours = [c for c in new if c[0] == "Appended chart"]
        rest = [c for c in new if c[0] != "Appended chart"]
        if rest != old or len(ours) != 1 or [s["values"] for s in ours[0][1]] != [
                "B2:B25", "C2:C25"]:
            fail(f"POI {os.path.basename(original)}:\n  before {old}\n  after  {new}")
        print(f"{os.path.basename(original)}: POI {len(old)} chart(s) kept, ours "
              f"{[s['values'] for s in ours[0][1]] if len(ours) == 1 else ours}")
        try:
            g_old = gnumeric_graphs(original, work)
        except RuntimeError as e:
            print(f"gnumeric cannot read {os.path.basename(original)} itself: {e}")
            continue
        g_new = gnumeric_graphs(out, work)
        ours = g_new.pop("Appended chart", None)
        print(f"  gnumeric: {sum(len(g) for g in g_old.values())} graph(s) before, "
              f"{sum(len(g) for g in g_new.values())} after besides ours ({ours})")
        if g_new != g_old or ours is None or len(ours) != 1 or len(ours[0]) != 2:
            fail(f"gnumeric {os.path.basename(original)}:\n  before {g_old}\n  after  {g_new}"
                 f"\n  ours {ours}")
    return 0 if not failures else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--work", required=True)
    sub = parser.add_subparsers(dest="mode", required=True)
    sub.add_parser("go")
    sub.add_parser("long")
    corpus = sub.add_parser("corpus")
    corpus.add_argument("--corpus", required=True)
    args = parser.parse_args()
    rc = {"go": run_go, "long": run_long, "corpus": run_corpus}[args.mode](args)
    print("ok" if rc == 0 else f"{len(failures)} failure(s)")
    return rc


if __name__ == "__main__":
    sys.exit(main())
