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
    for line in r.stdout.splitlines():
        chart = json.loads(line)
        charts[chart["file"]].append(chart)
    return charts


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


def last_page_pixels(pdf, work):
    info = run(["pdfinfo", pdf]).stdout
    pages = int(re.search(r"Pages:\s+(\d+)", info).group(1))
    prefix = os.path.join(work, os.path.basename(pdf) + "-page")
    run(["pdftoppm", "-r", "60", "-f", str(pages), "-l", str(pages), pdf, prefix], check=True)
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
    corpus = sub.add_parser("corpus")
    corpus.add_argument("--corpus", required=True)
    args = parser.parse_args()
    rc = run_go(args) if args.mode == "go" else run_corpus(args)
    print("ok" if rc == 0 else f"{len(failures)} failure(s)")
    return rc


if __name__ == "__main__":
    sys.exit(main())
