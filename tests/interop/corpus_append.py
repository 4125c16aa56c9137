#!/usr/bin/python3
"""Appending a long table to workbooks of the corpus leaves every earlier sheet as each reader saw it.

For each workbook: a copy gets `quarvel-cli export CSV COPY` (the table goes on over further
sheets); xlrd, Apache POI, LibreOffice and gnumeric then read the original and the copy, and each
reader's view of every sheet the original has must be the same in the copy (which sheet is
selected aside: the export shows sheet 1). The copy must have the original's sheets first, then
the new ones.

    corpus_append.py --cli CLI --build-dir DIR --work DIR --rows R --sheets N CORPUS_FILE...

The table has a header and R rows of a number and a text; N is the sheets it takes.
"""

import argparse
import copy
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import round_trip  # noqa: E402

FODS_TABLE = "table:table"
GNM_SHEET = "gnm:Sheet"


def json_sheets(view, count):
    sheets = copy.deepcopy(view["sheets"][:count])
    for sheet in sheets:
        for key in ("selected", "active", "tab_selected"):
            sheet.pop(key, None)
    return sheets


def text_sheets(document, tag, count):
    """The first `count` elements `tag` of a reader's document text (they do not nest)."""
    found = re.findall(rf"<{tag}[ >].*?</{tag}>", document, re.S)[:count]
    return [re.sub(r' (?:Selected|table:print)="[^"]*"', "", e) for e in found]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--java-lib", default="/usr/share/java")
    parser.add_argument("--rows", type=int, required=True, help="data rows of the table")
    parser.add_argument("--sheets", type=int, required=True, help="sheets the table takes")
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    csv_path = os.path.join(args.work, "long.csv")
    with open(csv_path, "w") as f:
        f.write("Number,Text\n" + "".join(f"{i},row {i}\n" for i in range(1, args.rows + 1)))

    pairs = []
    for i, original in enumerate(args.paths):
        appended = os.path.join(args.work, f"appended{i}.xls")
        with open(original, "rb") as src, open(appended, "wb") as dst:
            dst.write(src.read())
        subprocess.run([args.cli, "export", csv_path, appended, "--grid-start-row", "1",
                        "--grid-start-col", "1"], check=True, stdout=subprocess.DEVNULL)
        pairs.append((original, appended))

    views = round_trip.read_all([p for pair in pairs for p in pair], args)
    problems = []
    for original, appended in pairs:
        xlrd_a = views["xlrd"][original][0]
        xlrd_b = views["xlrd"][appended][0]
        if xlrd_a is None or xlrd_b is None:
            problems.append(f"{original}: xlrd cannot read it: {views['xlrd'][appended][1]}")
            continue
        count = len(xlrd_a["sheets"])
        names_a = [s["name"] for s in xlrd_a["sheets"]]
        names_b = [s["name"] for s in xlrd_b["sheets"]]
        if names_b[:count] != names_a or len(names_b) != count + args.sheets:
            problems.append(f"{original}: sheets {names_a} became {names_b}")
        for reader, results in views.items():
            (view_a, error_a, _), (view_b, error_b, _) = results[original], results[appended]
            if error_a is not None or error_b is not None:
                problems.append(f"{original}: {reader}: {error_a} / {error_b}")
                continue
            if reader in ("xlrd", "poi"):
                same = json_sheets(view_a, count) == json_sheets(view_b, count)
            else:
                tag = FODS_TABLE if reader == "libreoffice" else GNM_SHEET
                sheets_a, sheets_b = text_sheets(view_a, tag, count), text_sheets(view_b, tag, count)
                if len(sheets_a) != count:
                    problems.append(f"{original}: {reader}: {len(sheets_a)} sheets found, not {count}")
                same = sheets_a == sheets_b
            if not same:
                problems.append(f"{original}: {reader} sees an earlier sheet changed")
        print(f"{os.path.basename(original)}: {count} sheets kept, {len(names_b) - count} added")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
