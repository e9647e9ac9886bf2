#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh cmake make g++ qtbase5-dev libbenchmark-dev fontconfig

jobs=$(nproc)
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFERALO_QUIET=OFF -DSFERALO_TESTS=ON
cmake --build build-tests -j"$jobs"
cd build-tests
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs"
