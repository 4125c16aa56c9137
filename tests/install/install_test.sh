#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: exactly the expected files; the desktop entry, the
# AppStream metainfo and both manual pages pass their validators; both programs print the
# project's version; the manual page and the bash completion of quarvel-cli know every
# subcommand and option that quarvel-cli --help lists.
# Usage: install_test.sh BUILD-DIR EXPECTED-FILES VERSION
set -euo pipefail
build="$1"
expected="$2"
version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) > "$work/files"
if ! diff -u "$expected" "$work/files"; then fail "the installed files differ from $expected"; fi
if find "$prefix" -type d -empty | grep -q .; then fail "empty folders installed"; fi

app_id=org.quarvel.Quarvel
desktop="$prefix/share/applications/$app_id.desktop"
for tool in desktop-file-validate appstreamcli mandoc groff; do
  command -v "$tool" > /dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 1; }
done
# desktop-file-validate prints hints too; any output is a finding.
out="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net --no-color \
  "$prefix/share/metainfo/$app_id.metainfo.xml" > "$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
for page in quarvel quarvel-cli; do
  man="$prefix/share/man/man1/$page.1.gz"
  mandoc -T lint -W warning "$man" || fail "mandoc -T lint: $page.1"
  zcat "$man" | LC_ALL=C.UTF-8 groff -ww -z -man -Tutf8 2> "$work/groff.log" || true
  if [ -s "$work/groff.log" ]; then cat "$work/groff.log" >&2; fail "groff warnings: $page.1"; fi
  grep -q "^\.TH .*\"Quarvel $version\"" <(zcat "$man") || fail "$page.1 does not name version $version"
done

# The entry starts an installed program with an installed icon, and no field codes.
exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
[ -x "$prefix/bin/${exec_line%% *}" ] || fail "Exec=$exec_line names no installed program"
case "$exec_line" in *%*) fail "Exec=$exec_line has field codes" ;; esac
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not installed"
for png in "$prefix"/share/icons/hicolor/*x*/apps/"$icon".png; do
  size="${png#"$prefix"/share/icons/hicolor/}"
  size="${size%%x*}"
  actual="$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')"
  [ "$actual" = "${size}x$size" ] || fail "$png is $actual"
done

cli="$prefix/bin/quarvel-cli"
[ "$("$cli" --version)" = "quarvel-cli $version" ] || fail "quarvel-cli --version: $("$cli" --version)"
# The window's --version needs no display.
gui_version="$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/quarvel" --version)" ||
  fail "quarvel --version failed"
[ "$gui_version" = "Quarvel $version" ] || fail "quarvel --version: $gui_version"

# Every subcommand and option of --help: in the manual page and offered by the completion.
man_text="$(zcat "$prefix/share/man/man1/quarvel-cli.1.gz" | sed 's/\\-/-/g')"
# shellcheck disable=SC1090
source "$prefix/share/bash-completion/completions/quarvel-cli"
complete_words() {  # complete_words WORD...: the completion of the last word
  COMP_WORDS=(quarvel-cli "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _quarvel_cli
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}
subcommands="$("$cli" --help | sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z-]*\) .*/\1/p')"
[ "$(echo "$subcommands" | wc -l)" -ge 8 ] || fail "quarvel-cli --help lists: $subcommands"
[ "$(complete_words "" | grep -v '^-' | LC_ALL=C sort)" = "$(echo "$subcommands" | LC_ALL=C sort)" ] ||
  fail "the completion's subcommands: $(complete_words "" | tr '\n' ' ')"
for sub in $subcommands; do
  grep -q "^\.B $sub\$" <<< "$man_text" || fail "quarvel-cli.1 has no synopsis of $sub"
  options="$("$cli" "$sub" --help | sed -nE 's/^ +(-[a-zA-Z],)?(--[a-z][a-z-]*).*/\2/p' |
    LC_ALL=C sort -u)"
  for option in $options; do
    [ "$option" = --help ] && continue
    grep -qE -- "(^|[ \"])$option( |\$)" <<< "$man_text" || fail "quarvel-cli.1 lacks $sub $option"
  done
  offered="$(complete_words "$sub" -- | LC_ALL=C sort -u)"
  [ "$offered" = "$options" ] ||
    fail "completion of '$sub --' offers $(echo $offered) instead of $(echo $options)"
done
# Values: the terms, and the link names of the link file, spaces and all.
[ "$(complete_words go --term 1 | tr '\n' ' ')" = "15m 1h " ] || fail "completion of --term 1"
printf '# comment|x\nStation A|http://h/\r\n;old|y\nStation B|http://h/' > "$work/links.ini"
[ "$(cd "$work" && complete_words go --link St | tr '\n' ',')" = "Station A,Station B," ] ||
  fail "completion of --link: $(cd "$work" && complete_words go --link St | tr '\n' ',')"

exit "$failed"
