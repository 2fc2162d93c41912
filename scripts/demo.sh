#!/usr/bin/env bash
# Installs what is missing, builds the driver and shows what the service loads
# from it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target veltrane_vt209
lib=$(ls "$build"/src/libveltrane_vt209.so.*.*.* | head -n1)
echo "Built $lib"
echo "Exported symbols:"
nm -D --defined-only "$lib" | grep -v ' A '
