#!/usr/bin/env bash
# The export benchmark beside Apache POI writing the same cells: runs BM_ExportCsv (which keeps
# its CSV file here), then bench/PoiCsvToXls.java on that file in one JVM, and prints both times,
# the ratio and our peak memory.
#
#   bench/export_vs_poi.sh [BUILD_DIR] [RUNS]      (defaults: build, 5)
#
# In-process: our time is the median of RUNS repetitions of the whole export (load the CSV into
# the grid, export, save); POI's is the median of RUNS conversions in one JVM after a first,
# cold one (reading the CSV, typing the fields, building the workbook, writing it), measured
# inside the JVM, so its start-up is not counted.
# As a user runs them: the median wall and CPU time of RUNS whole processes each,
# `quarvel-cli export data.csv out.xls` against `java PoiCsvToXls data.csv out.xls 1` (the JVM's
# start-up and warm-up counted, as a converter run from a script pays them).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
runs="${2:-5}"
bench="$build/bench/quarvel_bench"
[ -x "$bench" ] || { echo "no $bench: build the quarvel_bench target first" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

QUARVEL_EXPORT_BENCH_CSV="$work/data.csv" "$bench" --benchmark_filter='^BM_ExportCsv' \
  --benchmark_repetitions="$runs" --benchmark_format=json > "$work/ours.json"

classpath=""
for jar in poi commons-collections4 commons-math3 commons-codec; do
  [ -f "/usr/share/java/$jar.jar" ] && classpath="$classpath:/usr/share/java/$jar.jar"
done
mkdir "$work/classes"
javac -nowarn -encoding UTF-8 -cp "${classpath#:}" -d "$work/classes" "$here/PoiCsvToXls.java"
java -cp "$work/classes$classpath" PoiCsvToXls "$work/data.csv" "$work/poi.xls" \
  "$((runs + 1))" > "$work/poi.txt"

# Whole processes, alternating, so that both see the same load.
cli="$build/src/cli/quarvel-cli"
[ -x "$cli" ] || { echo "no $cli: build the quarvel-cli target first" >&2; exit 2; }
: > "$work/processes.txt"
for _ in $(seq "$runs"); do
  /usr/bin/time -f "quarvel %e %U %S %M" -a -o "$work/processes.txt" \
    "$cli" export "$work/data.csv" "$work/ours.xls" --overwrite always > /dev/null
  /usr/bin/time -f "poi %e %U %S %M" -a -o "$work/processes.txt" \
    java -cp "$work/classes$classpath" PoiCsvToXls "$work/data.csv" "$work/poi1.xls" 1 > /dev/null
done

/usr/bin/python3 - "$work/ours.json" "$work/poi.txt" "$work/processes.txt" <<'PY'
import json, re, statistics, sys
ours = json.load(open(sys.argv[1]))["benchmarks"]
runs = [b for b in ours if b.get("run_type") == "iteration"]
real = statistics.median(b["real_time"] for b in runs)
cpu = statistics.median(b["cpu_time"] for b in runs)
peak = max(b["peak_rss_MB"] for b in runs)
poi = [float(m) for m in re.findall(r"run \d+: ([\d.]+) ms", open(sys.argv[2]).read())]
cold, warm = poi[0], statistics.median(poi[1:])
print(f"cells:            {int(runs[0]['cells'])} (65,536 rows x 10 columns)")
print(f"quarvel export:   {real:.0f} ms (median of {len(runs)}, CPU {cpu:.0f} ms), "
      f"peak memory {peak:.0f} MB")
print(f"Apache POI HSSF:  {warm:.0f} ms (median of {len(poi) - 1} after a cold run of {cold:.0f} ms)")
print(f"ratio:            POI takes {warm / real:.1f} times as long")
procs = {"quarvel": [], "poi": []}
for line in open(sys.argv[3]):
    parts = line.split()
    if len(parts) == 5 and parts[0] in procs:
        procs[parts[0]].append([float(x) for x in parts[1:]])
def summary(rows):
    wall = statistics.median(r[0] for r in rows)
    cpu = statistics.median(r[1] + r[2] for r in rows)
    peak = max(r[3] for r in rows) / 1024
    return wall, cpu, peak
qw, qc, qp = summary(procs["quarvel"])
pw, pc, pp = summary(procs["poi"])
print(f"processes:        quarvel-cli export {qw * 1000:.0f} ms wall, {qc * 1000:.0f} ms CPU, "
      f"peak {qp:.0f} MB (median of {len(procs['quarvel'])})")
print(f"                  java PoiCsvToXls   {pw * 1000:.0f} ms wall, {pc * 1000:.0f} ms CPU, "
      f"peak {pp:.0f} MB (median of {len(procs['poi'])})")
print(f"process ratio:    POI takes {pw / qw:.1f} times as long (wall), {pc / qc:.1f} times the CPU")
PY
