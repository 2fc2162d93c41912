#!/usr/bin/env bash
# The driver's main job, end to end: the Debian biometric-authentication
# service, with the driver as `cmake --install` stages it, serves a user
# through its own command-line client, against the emulated fingerprint
# module on the emulated USB bus.
#
# Everything the service touches lives in a private mount namespace: its
# configuration folder, /var/lib (an overlay), the driver folder (an overlay
# of the staged files), the user database (a copy that adds the demo user,
# whose home is a scratch folder), root's home, /tmp, /run/user (with a
# /run/user/0 for the service's PID file) and the console the driver's log
# falls back to. The service talks to a private system bus with a real
# polkitd on it. Nothing of the machine's /etc, /var, /tmp, /run or homes is
# written: the run compares the machine's paths the service touches before
# and after, and fails when one changed. Runs at the same time on one
# machine do not meet.
#
# Usage: service-e2e.sh --stage DIR --emu PATH [--serial | --moh [COS]] [--quiet] [--keep]
#                       [--measure] [--floor PATH]
#   --stage DIR   the DESTDIR of `cmake --install` (holds usr/lib/...)
#   --emu PATH    the emulated module's front end (fpmodule-emu)
#   --serial      the driver configured for the serial match-on-chip module on
#                 an emulated serial port instead, through a shorter road:
#                 enrol, verify, delete
#   --moh [COS]   the driver configured for a USB match-on-host module of that
#                 COS type instead (146, the default: ZE520; 143: RU528), whose captures
#                 are FVC2002 impressions (tests/e2e/journey-moh.sh); the run
#                 is skipped (77) when the images are not on this machine
#   --quiet       print only the steps and their checks, not what a user sees
#   --keep        keep the scratch folder (its path is printed) for a look
#   --measure     after the journey, time verifications and 10-press
#                 enrolments through the whole stack (tests/e2e/measure.sh);
#                 with --moh, enrolments and verifications against 1 and 5
#                 stored fingers
#   --floor PATH  with --measure, time the same operations against this
#                 driver too, one that answers at once (libvt209floor.so)
# Exit status: 0 when every check passed, 1 when one failed (or the run
# changed the machine), 77 when not run as root (the namespace and the
# service need it).
# The scratch folder is made in $SERVICE_E2E_SCRATCH_BASE (default /var/tmp;
# not /tmp, which the sandbox replaces).
set -euo pipefail

readonly ME=$(readlink -f "$0")
readonly HERE=$(dirname "$ME")

die() { echo "service-e2e: $*" >&2; exit 1; }

stage="" emu="" floor="" serial=0 moh="" quiet=0 keep=0 measure=0 inside="" scratch=""
while [ $# -gt 0 ]; do
  case "$1" in
    --stage) stage=$(readlink -f "$2"); shift 2 ;;
    --emu) emu=$(readlink -f "$2"); shift 2 ;;
    --serial) serial=1; shift ;;
    --moh)  # the COS type may be left out: the ZE520's
      if [[ "${2:-}" =~ ^[0-9]+$ ]]; then moh=$2; shift 2; else moh=146; shift; fi ;;
    --floor) floor=$(readlink -f "$2"); shift 2 ;;
    --quiet) quiet=1; shift ;;
    --keep) keep=1; shift ;;
    --measure) measure=1; shift ;;
    --inside) inside=1; scratch="$2"; shift 2 ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$ME"; exit 0 ;;
    *) die "unknown argument $1" ;;
  esac
done

# ---------------------------------------------------------------------------
# Outside: checks, the scratch folder, and the namespace.
# ---------------------------------------------------------------------------
if [ -z "$inside" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "service-e2e: skipped: the private mount namespace and the service need root"
    exit 77
  fi
  [ -n "$stage" ] && [ -d "$stage/usr/lib/biometric-authentication" ] ||
    die "--stage must name a DESTDIR of 'cmake --install' (missing usr/lib/biometric-authentication)"
  [ -x "$emu" ] || die "--emu must name the fpmodule-emu program"
  case "$moh" in ""|146|143) ;; *) die "--moh takes 146 (ZE520) or 143 (RU528)" ;; esac
  [ -n "$moh" ] && [ "$serial" = 1 ] && die "--moh and --serial exclude each other"
  for tool in unshare dbus-daemon gdbus sqlite3 biometric-auth-client biometric-config-tool \
              /usr/lib/polkit-1/polkitd /usr/lib/biometric-authentication/biometric-authenticationd; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
  done
  scratch=$(mktemp -d "${SERVICE_E2E_SCRATCH_BASE:-/var/tmp}/vt209-service.XXXXXX")
  chmod 755 "$scratch"
  cleanup_outside() {
    if [ "$keep" = 1 ]; then echo "scratch folder kept: $scratch"; else rm -rf --one-file-system "$scratch"; fi
  }
  trap cleanup_outside EXIT
  args=(--stage "$stage" --emu "$emu" --inside "$scratch")
  [ "$serial" = 1 ] && args+=(--serial)
  [ -n "$moh" ] && args+=(--moh "$moh")
  [ "$quiet" = 1 ] && args+=(--quiet)
  [ "$measure" = 1 ] && args+=(--measure)
  [ -n "$floor" ] && args+=(--floor "$floor")
  # shellcheck source=tests/e2e/hostpaths.sh
  . "$HERE/hostpaths.sh"
  host_paths_snapshot >"$scratch/host-before"
  # A private mount namespace and a private process tree: when the run ends,
  # for whatever reason, every process it started ends with it.
  set +e
  unshare --mount --propagation private --pid --fork --kill-child --mount-proc -- \
    bash ${SERVICE_E2E_TRACE:+-x} "$ME" "${args[@]}"
  rc=$?
  set -e
  host_paths_snapshot >"$scratch/host-after"
  if ! diff -u "$scratch/host-before" "$scratch/host-after" >"$scratch/host-diff"; then
    echo "service-e2e: FAIL: the run changed the machine's files:" >&2
    cat "$scratch/host-diff" >&2
    rc=1
  else
    echo "   ok    the machine's paths the service touches are as they were"
  fi
  exit $rc
fi

# ---------------------------------------------------------------------------
# Inside the namespace.
# ---------------------------------------------------------------------------
S=$scratch
# Every script is read before the sandbox replaces /tmp, where the checkout
# may lie.
# shellcheck source=tests/e2e/sandbox.sh
. "$HERE/sandbox.sh"
# shellcheck source=tests/e2e/journey.sh
. "$HERE/journey.sh"
# shellcheck source=tests/e2e/journey-moh.sh
. "$HERE/journey-moh.sh"
# shellcheck source=tests/e2e/measure.sh
. "$HERE/measure.sh"

# What the run reads from the machine: the checkout, the staged driver, the
# programs, and the fingerprint images (the emulator reads them as the
# journey goes, from VT_FVC2002_DIR or from beside the checkout).
checkout=$(cd "$HERE/../.." && pwd -P)
SANDBOX_HOST_PATHS=("$checkout" "$stage" "$emu")
[ -n "$floor" ] && SANDBOX_HOST_PATHS+=("$floor")
[ -n "${VT_FVC2002_DIR:-}" ] && SANDBOX_HOST_PATHS+=("$(readlink -f "$VT_FVC2002_DIR")")
[ -d "$checkout/../shared" ] && SANDBOX_HOST_PATHS+=("$(cd "$checkout/../shared" && pwd -P)")

sandbox_setup
if [ "$serial" = 1 ]; then
  journey_serial
elif [ -n "$moh" ]; then
  journey_moh
else
  journey_run
fi
if [ "$measure" = 1 ]; then
  measure_run
fi
journey_summary
