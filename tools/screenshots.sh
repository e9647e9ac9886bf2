#!/usr/bin/env bash
# Takes the README's screenshots: the tool under Xvfb on the sample picture,
# the circle fitted, the preview open. Needs xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/bin/sferalo-convert}
out=docs
mkdir -p "$out"
work=$(mktemp -d)
cp "$exe" "$work/sferalo-convert"
# A wide window and a preview beside it.
cat > "$work/sferalo-convert.ini" <<INI
[General]
Distance=6.6
Latitude=30
Longitude=30
AutoPreview=true
INI

export DISPLAY=:93
Xvfb $DISPLAY -screen 0 1500x760x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
"$work/sferalo-convert" "$PWD/samples/globe.png" >/dev/null 2>&1 &
app=$!
win=$(xdotool search --sync --name "Sferalo .* 1.02" | head -1)
xdotool windowmove "$win" 0 0 windowsize "$win" 760 700
sleep 2
import -window root -crop 760x700+0+0 "$out/main-window.png"
# The preview button: open the preview and convert.
xdotool mousemove --window "$win" 100 378 click 1
sleep 3
pwin=$(xdotool search --name "プレビュー" | head -1)
xdotool windowmove "$pwin" 770 0 windowsize "$pwin" 720 420
sleep 2
import -window root -crop 1490x700+0+0 "$out/workflow.png"
kill $app
