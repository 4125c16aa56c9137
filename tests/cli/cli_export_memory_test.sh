#!/usr/bin/env bash
# quarvel-cli export: the peak memory of tables whose cells are many and small stays bounded by
# the input. Two shapes that took a record object per cell and a large object per grid row: a
# million lines of one short number (the window's grid adds four empty formatted cells to each
# row), and 32,768 lines of 255 empty fields. Measured as the process's maximum resident set.
set -u
cli="$1"
[ -x /usr/bin/time ] || { echo "SKIP: /usr/bin/time is not installed"; exit 77; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# peak NAME CSV LIMIT_MB: exports CSV and fails when the peak passes LIMIT_MB.
peak() {
  local name="$1" csv="$2" limit="$3"
  /usr/bin/time -f "%M" -o "$dir/$name.kb" "$cli" export "$csv" "$dir/$name.xls" \
    > "$dir/$name.out" 2>&1 || { fail "$name: exit $? ($(cat "$dir/$name.out"))"; return; }
  local kb
  kb="$(tail -n 1 "$dir/$name.kb")"
  [ "$kb" -le $((limit * 1024)) ] || fail "$name: peak ${kb} KB, more than ${limit} MB"
  echo "$name: peak $((kb / 1024)) MB (limit ${limit} MB)"
}

# 2 MiB of "1" lines: about 215 MB (480 MB with a record per empty cell and a row object per
# grid row).
head -c 2097152 /dev/zero | tr '\0' '\n' | sed 's/^/1/' | head -c 2097152 > "$dir/ones.csv"
peak ones "$dir/ones.csv" 320
# 8 MiB of lines of 255 commas: about 25 MB (415 MB with a record per empty cell).
line="$(printf '%*s' 255 '' | tr ' ' ',')"
for _ in $(seq 32768); do echo "$line"; done > "$dir/commas.csv"
peak commas "$dir/commas.csv" 100

[ "$failures" -eq 0 ] || exit 1
echo "cli export memory: all checks passed"
