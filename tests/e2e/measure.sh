# Timing of the finger operations through the whole stack, sourced by
# service-e2e.sh (--measure) after the journey: the service's client enrols
# a finger with 10 presses and verifies it, each MEASURE_RUNS times, while
# the emulated module answers every press at once (the user's pauses are not
# the driver's time). Then the same runs against a driver that answers every
# operation at once (--floor): the service's own cost, the floor beneath the
# real driver's figures.
#
# Per operation it prints min/median/max of: the wall time of the client,
# from start to exit; the daemon's CPU time (user and system, all its
# threads, the driver's and the service's alike, from /proc/<pid>/stat, at
# the clock-tick resolution); and the part of the wall time that is the
# emulation's own pacing (the module's answers that wait on purpose, such as
# a state poll that finds nothing new, and the bus's pauses of empty reaps),
# as the emulated module reports it.

readonly MEASURE_RUNS=${MEASURE_RUNS:-5}
readonly MEASURE_FINGER=7
readonly FLOOR_DRIVER_NAME=vt209floor

cpu_ticks() {  # user + system time of the daemon, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$daemon_pid/stat"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The emulation's pacing so far: sets paced_ms and reap_pauses.
pacing_answers() { grep -c '^PACING ' "$S/log/emu.log" || true; }
answers_beyond() { [ "$(pacing_answers)" -gt "$1" ]; }
emu_pacing() {
  local before
  before=$(pacing_answers)
  printf 'pacing\n' >&7
  wait_for 10 "the module's pacing" answers_beyond "$before"
  read -r _ paced_ms reap_pauses < <(grep '^PACING ' "$S/log/emu.log" | tail -n 1)
}

# Runs the client once, timed: sets run_wall_ms, run_cpu_ms, run_paced_ms
# and client_rc.
timed_client() {
  local t0 c0 p0 r0
  emu_pacing
  p0=$paced_ms r0=$reap_pauses
  c0=$(cpu_ticks) t0=$(now_ms)
  set +e
  biometric-auth-client "$@" >"$S/log/measure-client.out" 2>&1
  client_rc=$?
  set -e
  run_wall_ms=$(($(now_ms) - t0))
  run_cpu_ms=$((($(cpu_ticks) - c0) * 1000 / hz))
  emu_pacing
  run_paced_ms=$((paced_ms - p0 + (reap_pauses - r0) * 5))
}

# "min/median/max" of the numbers given.
min_median_max() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%d/%d/%d", v[1], m, v[NR] }'
}

# MEASURE_RUNS enrolments and verifications on one driver; prints a row per
# operation. with_module: present the module's presses.
measure_driver() {  # measure_driver <driver id> <label> <with_module 0|1>
  local id=$1 label=$2 with_module=$3 i failures=0
  local -a ew=() ec=() ep=() vw=() vc=() vp=()
  for ((i = 1; i <= MEASURE_RUNS; i++)); do
    client clean -u "$DEMO_USER" -d "$id" -i -1 >/dev/null
    [ "$with_module" = 1 ] && presses_now 10 "$MEASURE_FINGER"
    timed_client enroll -u "$DEMO_USER" -d "$id" -n "Measured finger"
    [ "$client_rc" -eq 0 ] || failures=$((failures + 1))
    ew+=("$run_wall_ms") ec+=("$run_cpu_ms") ep+=("$run_paced_ms")

    [ "$with_module" = 1 ] && finger "good $MEASURE_FINGER"
    timed_client verify -u "$DEMO_USER" -d "$id" -i 0
    [ "$client_rc" -eq 0 ] || failures=$((failures + 1))
    vw+=("$run_wall_ms") vc+=("$run_cpu_ms") vp+=("$run_paced_ms")
  done
  client clean -u "$DEMO_USER" -d "$id" -i -1 >/dev/null
  check "every measured operation of $label succeeded" equals "$failures" 0
  printf '   %-34s %18s %18s %18s\n' "$label: verification (1 press)" \
    "$(min_median_max "${vw[@]}")" "$(min_median_max "${vc[@]}")" "$(min_median_max "${vp[@]}")"
  printf '   %-34s %18s %18s %18s\n' "$label: enrolment (10 presses)" \
    "$(min_median_max "${ew[@]}")" "$(min_median_max "${ec[@]}")" "$(min_median_max "${ep[@]}")"
}

# The daemon again, with the floor driver registered beside the real one.
restart_with_floor() {
  biometric-config-tool add-driver -f "$FLOOR_DRIVER_NAME" "$floor" >>"$S/log/config-tool.log" 2>&1 ||
    die "biometric-config-tool add-driver $FLOOR_DRIVER_NAME failed"
  kill -TERM "$daemon_pid"
  wait "$daemon_pid" 2>/dev/null || true
  wait_for 30 "the service to leave the bus" sh -c "! gdbus call --system --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner $BUS_NAME | grep -q true"
  start_bg daemon-floor env "${emu_env[@]}" VTBIO_FIRMWARE_STANDIN_WRITABLE=1 \
    /usr/lib/biometric-authentication/biometric-authenticationd
  daemon_pid=$last_pid
  wait_for 60 "the service on the bus" bus_has_name "$BUS_NAME"
  floor_drvid=$(bus_call GetDevList | sed -nE 's/.*<\(([0-9]+), '"'$FLOOR_DRIVER_NAME'"'.*/\1/p')
  [ -n "$floor_drvid" ] || die "the service lists no device of $FLOOR_DRIVER_NAME"
}

measure_run() {
  if [ -n "$moh" ]; then
    measure_moh
    return
  fi
  step "Measure one verification and one 10-press enrolment ($MEASURE_RUNS runs each)"
  hz=$(getconf CLK_TCK)
  printf '   %-34s %18s %18s %18s\n' "min/median/max, ms" "wall" "daemon CPU" "emulation pacing"
  measure_driver "$drvid" "$DRIVER_NAME" 1
  if [ -n "$floor" ]; then
    restart_with_floor
    measure_driver "$floor_drvid" "floor" 0
  fi
}

# Presses the module takes as soon as the driver asks for them.
presses_now() {  # presses_now <count> <finger>
  local i
  for ((i = 0; i < $1; i++)); do finger "good $2"; done
}

# A match-on-host module: the driver's own algorithm does the work, so a
# verification costs one extraction and one match per stored finger. Times
# the enrolments of five fingers (FVC2002 fingers 101 to 105, the sensor's
# touches each), then MEASURE_RUNS verifications of finger 101 against the
# one finger stored (the client's verify), and MEASURE_RUNS against all five
# stored (the client's search, which matches the capture against every
# stored finger). The capture shows impression 1 of finger 101, the first
# touch of its enrolment, so every run ends in a match.
measure_moh() {
  local touches i finger failures=0
  local -a ew=() ec=() ep=() vw=() vc=() vp=() sw=() sc=() sp=()
  touches=$(moh_touches)
  step "Measure match-on-host enrolments ($touches touches) and verifications against 1 and 5 stored fingers"
  hz=$(getconf CLK_TCK)
  client clean -u "$DEMO_USER" -d "$drvid" -i -1 >/dev/null
  for finger in 101 102 103 104 105; do
    presses_now $((touches + 8)) "$finger"
    timed_client enroll -u "$DEMO_USER" -d "$drvid" -n "Measured finger $finger"
    clear_presses
    [ "$client_rc" -eq 0 ] || failures=$((failures + 1))
    ew+=("$run_wall_ms") ec+=("$run_cpu_ms") ep+=("$run_paced_ms")
    if [ "$finger" = 101 ]; then
      for ((i = 1; i <= MEASURE_RUNS; i++)); do
        finger lift "good 101 impression 1"
        timed_client verify -u "$DEMO_USER" -d "$drvid" -i 0
        [ "$client_rc" -eq 0 ] || failures=$((failures + 1))
        vw+=("$run_wall_ms") vc+=("$run_cpu_ms") vp+=("$run_paced_ms")
      done
    fi
  done
  for ((i = 1; i <= MEASURE_RUNS; i++)); do
    finger lift "good 101 impression 1"
    timed_client search -d "$drvid"
    [ "$client_rc" -eq 1 ] || failures=$((failures + 1))
    sw+=("$run_wall_ms") sc+=("$run_cpu_ms") sp+=("$run_paced_ms")
  done
  client clean -u "$DEMO_USER" -d "$drvid" -i -1 >/dev/null
  check "every measured operation succeeded" equals "$failures" 0
  printf '   %-40s %18s %18s %18s\n' "min/median/max, ms" "wall" "daemon CPU" "emulation pacing"
  printf '   %-40s %18s %18s %18s\n' "verification against 1 stored finger" \
    "$(min_median_max "${vw[@]}")" "$(min_median_max "${vc[@]}")" "$(min_median_max "${vp[@]}")"
  printf '   %-40s %18s %18s %18s\n' "verification against 5 stored fingers" \
    "$(min_median_max "${sw[@]}")" "$(min_median_max "${sc[@]}")" "$(min_median_max "${sp[@]}")"
  printf '   %-40s %18s %18s %18s\n' "enrolment ($touches touches, 5 fingers)" \
    "$(min_median_max "${ew[@]}")" "$(min_median_max "${ec[@]}")" "$(min_median_max "${ep[@]}")"
}
