#!/usr/bin/python3
"""Checks that check_readers.py can fail: every reader must notice what it is able to see.

    /usr/bin/python3 selftest.py --file good.xls --expect good.json [--build-dir DIR]

good.json must describe good.xls correctly, with a first sheet whose A1 is empty. The test
runs the readers once over: the good pair (all must agree), the good file against altered
expectations, and damaged copies of the file against the good expectation, and checks which
readers disagreed with each.
"""

import argparse
import copy
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ALL = {"olefile", "xlrd", "poi", "libreoffice", "gnumeric"}
SHEET_READERS = ALL - {"olefile"}
# LibreOffice's CSV shows neither sheet visibility nor the date system.
TYPED_READERS = {"xlrd", "poi", "gnumeric"}


def rename_sheet(e):
    e["sheets"][0]["name"] += "x"


def add_cell(e):
    e["sheets"][0]["cells"].append([0, 0, "number", 1, None])


def hide_sheet(e):
    e["sheets"][0]["visibility"] = "very_hidden" if e["sheets"][0]["visibility"] != "very_hidden" \
        else "visible"


def flip_date_system(e):
    e["date1904"] = not e.get("date1904", False)


def wrong_stream_size(e):
    e["streams"]["Workbook"] = 1


def extra_stream(e):
    e["streams"]["Extra"] = None


def drop_stream(e):
    e["streams"].pop(next(iter(e["streams"])))


ALTERED = [
    ("sheet renamed", rename_sheet, SHEET_READERS),
    ("extra cell expected", add_cell, SHEET_READERS),
    ("visibility changed", hide_sheet, TYPED_READERS),
    ("date system flipped", flip_date_system, TYPED_READERS),
    ("Workbook stream size", wrong_stream_size, {"olefile"}),
    ("stream not in the file", extra_stream, {"olefile"}),
    ("stream not expected", drop_stream, {"olefile"}),
]


def truncate(data):
    return data[: len(data) // 2]


def bad_directory_sector(data):
    # The header's first directory sector (offset 48) pointing far past the end of the file.
    return data[:48] + b"\xff\xff\xff\x7f" + data[52:]


DAMAGED = [
    ("truncated to half", truncate, ALL),
    ("directory sector out of range", bad_directory_sector, ALL),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--file", required=True)
    parser.add_argument("--expect", required=True)
    parser.add_argument("--build-dir")
    args = parser.parse_args()

    with open(args.expect, encoding="utf-8") as f:
        good = json.load(f)
    with open(args.file, "rb") as f:
        data = f.read()

    with tempfile.TemporaryDirectory(prefix="quarvel-interop-selftest-") as tmp:
        cases = [("good file, good expectation", args.file, args.expect, set())]
        for label, alter, readers in ALTERED:
            e = copy.deepcopy(good)
            alter(e)
            path = os.path.join(tmp, f"expect{len(cases)}.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(e, f)
            cases.append((label, args.file, path, readers))
        for label, damage, readers in DAMAGED:
            path = os.path.join(tmp, f"damaged{len(cases)}.xls")
            with open(path, "wb") as f:
                f.write(damage(data))
            cases.append((label, path, args.expect, readers))

        report = os.path.join(tmp, "report.json")
        cmd = [sys.executable, os.path.join(HERE, "check_readers.py"), "--report-json", report]
        if args.build_dir:
            cmd += ["--build-dir", args.build_dir]
        for _, file, expect, _ in cases:
            cmd += ["--file", file, "--expect", expect]
        run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if not os.path.exists(report):
            print(run.stdout)
            print("selftest: check_readers.py wrote no report")
            return 1
        with open(report, encoding="utf-8") as f:
            findings = json.load(f)["findings"]

    failures = 0
    for i, (label, _, _, must_fail) in enumerate(cases):
        disagreed = {r for r in ALL if findings[r][str(i)]}
        ok = disagreed == must_fail
        print(f"{'ok  ' if ok else 'FAIL'} {label}: disagreed {sorted(disagreed) or 'none'}"
              f", must {sorted(must_fail) or 'none'}")
        if not ok:
            failures += 1
            for r in sorted(ALL):
                for message in findings[r][str(i)]:
                    print(f"       {r}: {message}")
    if run.returncode != 1:
        print(f"FAIL check_readers.py exited with {run.returncode}, expected 1")
        failures += 1
    print(f"selftest: {len(cases) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
