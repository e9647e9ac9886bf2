#!/usr/bin/env bash
# Installs the build folder $1 into a fresh prefix $2 and checks what a
# desktop and a software centre read there.
set -euo pipefail
build=$1
prefix=$2
app=sferalo-convert
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tool() {
  command -v "$1" >/dev/null || fail "$1 is missing (Debian package $2)"
}
tool desktop-file-validate desktop-file-utils
tool appstreamcli appstream
tool man man-db

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
for f in bin/$app bin/sferalo-map; do
  [ -x "$f" ] || fail "$f is not installed as a program"
  # An installed program finds nothing through the build folder.
  if readelf -d "$f" | grep -qE 'R(UN)?PATH'; then fail "$f keeps a library path: $(readelf -d "$f" | grep -E 'R(UN)?PATH')"; fi
done

desktop=share/applications/$app.desktop
[ -f "$desktop" ] || fail "no desktop entry"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "bin/$exec_name" ] || fail "the desktop entry starts $exec_name, which is not installed"
icon=$(sed -n 's/^Icon=//p' "$desktop")

metainfo=$(ls share/metainfo/*.metainfo.xml)
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" || fail "the metainfo names another desktop entry"

# PNG width and height: bytes 16 to 23, big-endian.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'
}
for size in 16 22 24 32 48 64 128 256; do
  png=share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "no $png"
  [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is $(png_size "$png")"
done
svg=share/icons/hicolor/scalable/apps/$icon.svg
[ -f "$svg" ] || fail "no $svg"
grep -q '<svg' "$svg" || fail "$svg is no SVG"

for page in $app sferalo-map; do
  man=share/man/man1/$page.1.gz
  [ -f "$man" ] || fail "no $man"
  warnings=$(zcat "$man" | MANWIDTH=80 man --warnings -E UTF-8 -l - 2>&1 >/dev/null) || fail "man $page: $warnings"
  [ -z "$warnings" ] || fail "man $page: $warnings"
done

# The command line speaks English whatever the system's language, and its
# man page lists every option its help does.
help=$(LANG=ja_JP.UTF-8 LC_ALL= LANGUAGE= bin/sferalo-map --help) || fail "sferalo-map --help failed"
if LC_ALL=C grep -q '[^ -~]' <<<"$help"; then fail "sferalo-map --help is not plain English: $help"; fi
page=$(zcat share/man/man1/sferalo-map.1.gz)
for option in $(grep -oE '^ +(-[a-z], )?--[a-z]+' <<<"$help" | grep -oE -- '--[a-z]+'); do
  grep -qF -- "\\-\\-${option#--}" <<<"$page" || fail "the man page of sferalo-map lacks $option"
done

[ -f share/doc/$app/english_lang.ini ] || fail "no English language file among the documents"
echo "installed into $prefix: programs, desktop entry, metainfo, icons, man pages"
