#!/usr/bin/env bash
# The driver's main job on this machine: installs what is missing, builds the
# driver and the emulated fingerprint module, installs the driver into a
# staging folder, and runs the Debian biometric-authentication service with
# it, in a private sandbox, through a user's whole road: enrol two fingers,
# list them, verify, identify, search, cancel an enrolment, delete a finger,
# clean all. Prints what the user sees at each step. Runs as root; re-uses
# build/.
#
# Options are passed on to tests/e2e/service-e2e.sh (--quiet, --keep,
# --measure, --serial for the driver configured for a serial module instead:
# enrol, verify, delete on the serial match-on-chip module; --moh [COS] for a
# USB match-on-host module instead, 146 (ZE520, the default) or 143 (RU528),
# whose captures are FVC2002 impressions: the same road with real fingers,
# enrolled and matched by the driver's own algorithm. The images are read
# from VT_FVC2002_DIR or the folder the build names (VT_FVC2002_DIR of
# CMake); the run is skipped, saying so, when they are not on the machine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "demo.sh: run as root: it installs packages, and the service's sandbox (a private" >&2
  echo "mount namespace) needs root." >&2
  exit 1
fi
"$root/scripts/install-deps.sh"
build="$root/build"
stage="$build/stage"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_SANITIZE=OFF \
  -DVT_BUILD_TESTS=ON -DVT_BUILD_BENCHMARKS=OFF >/dev/null
echo "Building the driver and the emulated module in $build ..."
cmake --build "$build" -j "$(nproc)" --target veltrane_vt209 fpmodule-emu vt209floor >/dev/null
cmake -DBUILD="$build" -DSTAGE="$stage" -P "$root/tests/e2e/stage.cmake"
echo "Installed into $stage:"
(cd "$stage" && find . -type f -o -type l | sort | sed 's|^\.|   /|; s|//|/|')
exec "$root/tests/e2e/service-e2e.sh" --stage "$stage" \
  --emu "$build/tests/emu/fpmodule/frontend/fpmodule-emu" --floor "$build/tests/e2e/libvt209floor.so" "$@"
