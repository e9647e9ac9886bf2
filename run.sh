#!/usr/bin/env bash
# Installs what is missing, builds the tool (Release) and starts it on the given
# picture, or on the bundled sample picture.
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)

tools/install-deps.sh cmake make g++ qtbase5-dev qttranslations5-l10n libjpeg62-turbo-dev fontconfig libdeflate-dev libturbojpeg0-dev pkg-config
# The interface is Japanese: make sure a Japanese font is there.
if [ -z "$(fc-list :lang=ja 2>/dev/null)" ]; then
  tools/install-deps.sh fonts-ipafont-gothic
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "run.sh: no display to show the window on (set DISPLAY, or run it on a desktop)" >&2
  exit 1
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSFERALO_QUIET=ON >/dev/null
cmake --build build -j"$(nproc)" --target sferalo-convert >/dev/null

picture=${1:-$here/samples/globe.png}
exec build/bin/sferalo-convert "$picture"
