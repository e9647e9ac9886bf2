#!/usr/bin/env bash
# Makes the Debian package of the build folder $1 in the folder $2 and checks
# its name, version, files and dependencies.
set -euo pipefail
build=$1
out=$2
version=$3
app=sferalo-convert
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for t in dpkg-deb dpkg-shlibdeps; do
  command -v "$t" >/dev/null || fail "$t is missing (Debian package dpkg-dev)"
done

rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || fail "cpack: $(cat "$out/cpack.log")"
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single package: ${debs[*]}"
deb=${debs[0]}

field() {
  dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = "$app" ] || fail "package $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"

depends=$(field Depends)
# One package name a line, versions and alternatives' bars dropped.
names=$(sed 's/ *([^)]*)//g; s/ *[,|] */\n/g' <<<"$depends")
for lib in libc6 libstdc++6 libqt5core5a libqt5gui5 libqt5widgets5 libjpeg62-turbo; do
  grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done
grep -q qttranslations5-l10n <<<"$(field Recommends)" || fail "Recommends lacks qttranslations5-l10n"

files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's#^\./#/#')
for f in /usr/bin/$app /usr/bin/sferalo-map /usr/share/applications/$app.desktop \
         /usr/share/metainfo/org.sferalo.convert.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/$app.svg \
         /usr/share/man/man1/$app.1.gz /usr/share/man/man1/sferalo-map.1.gz \
         /usr/share/doc/$app/english_lang.ini; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done
for size in 16 22 24 32 48 64 128 256; do
  grep -qxF "/usr/share/icons/hicolor/${size}x${size}/apps/$app.png" <<<"$files" || fail "the package lacks the ${size}px icon"
done
# Nothing of the build or the tests comes along.
stray=$(grep -vE '^/usr/(bin/(sferalo-convert|sferalo-map)|share/(applications|metainfo|icons|man|doc)(/|$))|^/usr/(bin|share)?/?$|^/$' <<<"$files" || true)
[ -z "$stray" ] || fail "unexpected files: $stray"

# The packaged programs run.
root=$out/root
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/sferalo-map" --version | grep -qx "sferalo-map $version" || fail "the packaged sferalo-map does not run"
echo "$(basename "$deb"): $(wc -l <<<"$files") entries, Depends: $depends"
