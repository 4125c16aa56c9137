#!/usr/bin/env bash
# Do two builds write the same workbooks, byte for byte?
#
#   bench/same_bytes.sh [BASE_COMMIT] [BUILD_DIR]
#
# BASE_COMMIT (default: the commit below) is checked out into a worktree under the temporary
# folder and built there once (kept for later runs); BUILD_DIR (default build/) is the build to
# check. Both then write the same set of workbooks:
#   - the export benchmark's workbook (65,536 lines × 10 fields, BM_ExportCsv),
#   - every workbook the export tests leave behind (QUARVEL_KEEP_WORKBOOKS),
#   - `quarvel-cli copy` of every workbook of the sample corpus that it copies,
#   - `quarvel-cli export` of the benchmark CSV with other start cells, of its first lines into
#     a corpus workbook (append), and into a German user's workbook with --data-locale en-US.
# Every file is compared with cmp; the script prints the differing names and exits 1 if any
# differ or are missing in the new build (workbooks of tests the base lacks are only listed).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base_commit="${1:-bd7f7ec1c4}"
build="$(cd "${2:-$root/build}" && pwd)"
base_src="${TMPDIR:-/tmp}/quarvel_same_bytes_$(git -C "$root" rev-parse --short "$base_commit")"
base_build="$base_src/build"
corpus="$root/tests/data/xls-corpus"
[ -d "$corpus" ] || corpus="$root/../shared/xls-corpus"

if [ ! -x "$base_build/src/cli/quarvel-cli" ] || [ ! -x "$base_build/tests/quarvel_tests" ] ||
   [ ! -x "$base_build/bench/quarvel_bench" ]; then
  echo "same_bytes: building $base_commit in $base_src"
  git -C "$root" worktree remove --force "$base_src" 2>/dev/null
  rm -rf "$base_src"
  git -C "$root" worktree add --detach "$base_src" "$base_commit" >/dev/null || exit 1
  cmake -S "$base_src" -B "$base_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
  cmake --build "$base_build" -j"$(nproc)" --target quarvel-cli quarvel_tests quarvel_bench \
    >/dev/null || exit 1
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# Writes every workbook of the list above with the build in $1 into folder $2.
write_all() {
  local b="$1" dir="$2" cli="$1/src/cli/quarvel-cli"
  mkdir -p "$dir/tests" "$dir/copy" "$dir/export"
  local csv="$dir/bench.csv"
  QUARVEL_EXPORT_BENCH_CSV="$csv" "$b/bench/quarvel_bench" --benchmark_filter=BM_ExportCsv \
    --benchmark_min_time=0.01 >/dev/null 2>&1 || echo "same_bytes: the benchmark failed in $b"
  mv "$csv.xls" "$dir/export/bench.xls" 2>/dev/null
  (cd "$b/tests" && QUARVEL_KEEP_WORKBOOKS="$dir/tests" ./quarvel_tests \
    --gtest_filter='*Export*:*Refused*' >/dev/null 2>&1) ||
    echo "same_bytes: export tests failed in $b"
  local f name
  while IFS= read -r -d '' f; do
    name="$(basename "$(dirname "$f")")__$(basename "$f")"
    "$cli" copy "$f" "$dir/copy/$name" >/dev/null 2>&1 || rm -f "$dir/copy/$name"
  done < <(find "$corpus" -name '*.xls' -print0 | sort -z)
  head -n 2000 "$csv" > "$dir/short.csv"
  LC_ALL=C "$cli" export --grid-start-row 1 --grid-start-col 1 "$csv" "$dir/export/start11.xls" \
    >/dev/null 2>&1
  local host
  host="$(find "$corpus" -name '*.xls' -size -200k | sort | head -n 1)"
  cp "$host" "$dir/export/append.xls"
  LC_ALL=C "$cli" export "$dir/short.csv" "$dir/export/append.xls" >/dev/null 2>&1
  LC_ALL=de_DE.UTF-8 "$cli" export --data-locale en-US "$dir/short.csv" \
    "$dir/export/german.xls" >/dev/null 2>&1
  rm -f "$csv" "$dir/short.csv"
}

write_all "$base_build" "$out/base"
write_all "$build" "$out/new"

differ=0
count=0
while IFS= read -r -d '' f; do
  rel="${f#"$out/base/"}"
  count=$((count + 1))
  if [ ! -f "$out/new/$rel" ]; then
    echo "missing in the new build: $rel"
    differ=$((differ + 1))
  elif ! cmp -s "$f" "$out/new/$rel"; then
    echo "differs: $rel"
    differ=$((differ + 1))
  fi
done < <(find "$out/base" -type f -print0 | sort -z)
# Workbooks of tests the base does not have are listed, but have nothing to be compared with.
added=0
while IFS= read -r -d '' f; do
  rel="${f#"$out/new/"}"
  [ -f "$out/base/$rel" ] || { echo "new in this build: $rel"; added=$((added + 1)); }
done < <(find "$out/new" -type f -print0 | sort -z)

echo "same_bytes: $count workbooks of $base_commit compared with $build: $differ differ" \
  "($added new ones not compared)"
[ "$differ" -eq 0 ]
