# Timing of the finger operations through the whole stack, sourced by
# service-e2e.sh (--measure) after the journey: the service's client enrols
# a finger with 10 presses and verifies it, each several times, while the
# emulated module answers every press at once (the user's pauses are not the
# driver's time).
#
# Wall time is the client's, from start to exit. CPU time is the daemon
# process's (all its threads, the driver's included), less what the daemon
# spends idle over the same wall time with the module connected: the
# emulated bus makes an idle connection cost something that a real bus does
# not, and the service's own share of an operation (D-Bus, its database) is
# small beside the driver's.

readonly MEASURE_RUNS=${MEASURE_RUNS:-5}
readonly MEASURE_FINGER=7

cpu_ticks() {  # user + system time of the daemon, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$daemon_pid/stat"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Runs the client once, timed: sets run_wall_ms, run_cpu_ticks and client_rc.
timed_client() {
  local t0 c0
  c0=$(cpu_ticks) t0=$(now_ms)
  set +e
  biometric-auth-client "$@" >"$S/log/measure-client.out" 2>&1
  client_rc=$?
  set -e
  run_wall_ms=$(($(now_ms) - t0)) run_cpu_ticks=$(($(cpu_ticks) - c0))
}

measure_run() {
  step "Measure one verification and one 10-press enrolment ($MEASURE_RUNS runs each)"
  local hz idle_ms=3000 c0 idle_ticks i
  hz=$(getconf CLK_TCK)
  # Connected and idle: the open leaves the connection up.
  client get-feature-list -u "$DEMO_USER" -d "$drvid" >/dev/null
  c0=$(cpu_ticks)
  sleep $((idle_ms / 1000))
  idle_ticks=$(($(cpu_ticks) - c0))
  printf '   idle daemon: %d ms CPU over %d ms\n' $((idle_ticks * 1000 / hz)) "$idle_ms"

  local enroll_wall=0 enroll_cpu=0 verify_wall=0 verify_cpu=0 failures=0
  for ((i = 1; i <= MEASURE_RUNS; i++)); do
    client clean -u "$DEMO_USER" -d "$drvid" -i -1 >/dev/null
    presses_now 10 "$MEASURE_FINGER"
    timed_client enroll -u "$DEMO_USER" -d "$drvid" -n "Measured finger"
    [ "$client_rc" -eq 0 ] || failures=$((failures + 1))
    enroll_wall=$((enroll_wall + run_wall_ms)) enroll_cpu=$((enroll_cpu + run_cpu_ticks))

    finger "good $MEASURE_FINGER"
    timed_client verify -u "$DEMO_USER" -d "$drvid" -i 0
    [ "$client_rc" -eq 0 ] || failures=$((failures + 1))
    verify_wall=$((verify_wall + run_wall_ms)) verify_cpu=$((verify_cpu + run_cpu_ticks))
  done
  client clean -u "$DEMO_USER" -d "$drvid" -i -1 >/dev/null
  check "every measured operation succeeded" equals "$failures" 0

  # Averages per run, the idle share of the same wall time taken off.
  awk -v n="$MEASURE_RUNS" -v hz="$hz" -v idle="$idle_ticks" -v idle_ms="$idle_ms" \
      -v ew="$enroll_wall" -v ec="$enroll_cpu" -v vw="$verify_wall" -v vc="$verify_cpu" 'BEGIN {
    rate = idle / idle_ms   # ticks per ms
    printf "   %-26s %9s %16s %16s\n", "", "wall", "daemon CPU", "driver CPU"
    printf "   %-26s %6.0f ms %13.0f ms %13.0f ms\n", "verification (1 press)", vw / n,
      vc / n * 1000 / hz, (vc - rate * vw) / n * 1000 / hz
    printf "   %-26s %6.0f ms %13.0f ms %13.0f ms\n", "enrolment (10 presses)", ew / n,
      ec / n * 1000 / hz, (ec - rate * ew) / n * 1000 / hz
  }'
}

# Presses the module takes as soon as the driver asks for them.
presses_now() {  # presses_now <count> <finger>
  local i
  for ((i = 0; i < $1; i++)); do finger "good $2"; done
}
