#!/usr/bin/env bash
# The installed window started with the desktop entry's command line, as a menu starts it: on
# a virtual X display (Xvfb), with a fresh home folder and the home folder as current folder.
# The first start makes ~/Quarvel with the example links.ini and says so in the status line;
# a later start reads that links.ini (its link pointed at a demo server) and Go writes the
# workbook into ~/Quarvel, never into the current folder. Skipped (77) without xvfb-run.
# Usage: menu_start_test.sh BUILD-DIR
set -euo pipefail
source "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib/serve_demo.sh"
build="$1"
if ! command -v xvfb-run > /dev/null; then
  echo "xvfb-run is not installed"
  exit 77
fi
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2> /dev/null || true
    wait "$server" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
home="$work/home"
mkdir -p "$home"
desktop="$prefix/share/applications/org.quarvel.Quarvel.desktop"
exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
echo "Exec=$exec_line"

# run_entry ARGS...: the entry's command line and ARGS, in the home folder, with the installed
# programs first on PATH; stdout to $work/out, stderr checked for errors.
run_entry() {
  local attempt status
  # xvfb-run -a can pick the display another test's Xvfb is just taking: start again then.
  for attempt in 1 2 3; do
    status=0
    (
      cd "$home"
      # shellcheck disable=SC2086  # the command line splits at blanks, as the entry's Exec does
      env -u XDG_CONFIG_HOME HOME="$home" PATH="$prefix/bin:$PATH" \
        timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" $exec_line "$@"
    ) > "$work/out" 2> "$work/err" || status=$?
    grep -q "Xvfb failed to start" "$work/err" || break
  done
  if [ "$status" -ne 0 ]; then
    echo "the window ended with $status:" >&2
    cat "$work/err" >&2
    return 1
  fi
  if grep -v XDG_RUNTIME_DIR "$work/err" | grep -q .; then
    echo "the window reported errors:" >&2
    cat "$work/err" >&2
    return 1
  fi
}

folder="$home/Quarvel"
run_entry --screenshot "$work/first.png"
[ -f "$folder/links.ini" ] || { echo "no $folder/links.ini" >&2; exit 1; }
grep -qx 'Demo station|http://127.0.0.1:8080/series/station-a?range=#DATE&term=#TERM|en-US' \
  "$folder/links.ini" || { echo "links.ini has no demo link" >&2; exit 1; }
grep -q '^# .*data locale' "$folder/links.ini" || { echo "links.ini explains no data locale" >&2; exit 1; }
expected="status: Working folder: $folder (made, with an example links.ini)"
[ "$(cat "$work/out")" = "$expected" ] || { echo "first start: $(cat "$work/out")" >&2; exit 1; }

# A demo server on a free port; the example's link is pointed at it.
start_serve_demo "$prefix/bin/quarvel-cli" "$work/server.out" ||
  { echo "the demo server did not start" >&2; exit 1; }
sed -i "s#http://127.0.0.1:8080/#$url#" "$folder/links.ini"
cp "$folder/links.ini" "$work/links.edited"

run_entry --screenshot "$work/second.png" --go --from 2018-06-08 --to 2018-06-09 --term 1h
book="$folder/Demo station_20180608-20180609_1h.xls"
[ "$(cat "$work/out")" = "status: Workbook written: $book" ] ||
  { echo "second start: $(cat "$work/out")" >&2; exit 1; }
[ -s "$book" ] && [ -s "$folder/data.tmp" ] || { echo "no workbook in $folder" >&2; ls -la "$folder" >&2; exit 1; }
cmp -s "$folder/links.ini" "$work/links.edited" || { echo "links.ini was rewritten" >&2; exit 1; }
# The sheet holds the 48 hourly lines of the download (xlrd as an independent reader).
/usr/bin/python3 - "$book" << 'PY'
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
assert sheet.nrows == 48, sheet.nrows
PY
# The home folder got nothing but the working folder (and the remembered choices).
stray="$(cd "$home" && find . -mindepth 1 -maxdepth 1 ! -name Quarvel ! -name .config)"
[ -z "$stray" ] || { echo "written into the home folder: $stray" >&2; exit 1; }
echo "menu start: $folder made and used"
