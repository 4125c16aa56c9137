#!/usr/bin/env bash
# The real window on a virtual X display (Xvfb): it starts with a link list and a loaded CSV
# file, and saves a picture of itself at its start size. Skipped (77) without xvfb-run.
# Usage: window_screenshot_test.sh QUARVEL
set -euo pipefail
gui="$1"
if ! command -v xvfb-run > /dev/null; then
  echo "xvfb-run is not installed"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'Station A|http://127.0.0.1:1/?range=#DATE&term=#TERM\n' > links.ini
printf 'Time,Value\n2018-06-08 00:00,1.5\n2018-06-08 01:00,2.5\n' > data.csv

timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" "$gui" --screenshot shot.png \
  --load-csv data.csv --from 2018-06-08 --to 2018-06-20 --term 24h 2> stderr.txt || {
  cat stderr.txt >&2
  exit 1
}
if grep -v XDG_RUNTIME_DIR stderr.txt | grep -q .; then
  echo "the window reported errors:" >&2
  cat stderr.txt >&2
  exit 1
fi

u32() { echo $((16#$(od -An -tx1 -j"$1" -N4 shot.png | tr -d ' \n'))); }
signature="$(head -c 8 shot.png | od -An -tx1 | tr -d ' \n')"
if [ "$signature" != 89504e470d0a1a0a ]; then
  echo "shot.png is not a PNG file" >&2
  exit 1
fi
width="$(u32 16)"
height="$(u32 20)"
# The virtual display has 96 dpi: the window keeps its height and is at least its width.
if [ "$width" -lt 635 ] || [ "$width" -gt 1024 ] || [ "$height" -ne 299 ]; then
  echo "unexpected window size ${width}x${height}" >&2
  exit 1
fi
echo "window picture ${width}x${height}"
