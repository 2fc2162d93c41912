# A user's road through the service, sourced by service-e2e.sh after the
# sandbox is up. Each step runs the service's own client (or, where the
# client has no command, a plain D-Bus call), shows what the user sees, and
# checks the outcome in the service's replies and in its database.

# The driver's notifications of a firmware update.
readonly NOTIFY_FIRMWARE_WRITING=1096
readonly NOTIFY_FIRMWARE_UPDATED=1098
readonly NOTIFY_FIRMWARE_FAILED=1099

checks_passed=0
checks_failed=0
drvid=""
client_no=0

check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then
    checks_passed=$((checks_passed + 1))
    printf '   ok    %s\n' "$what"
  else
    checks_failed=$((checks_failed + 1))
    printf '   FAIL  %s\n' "$what"
  fi
}

equals() { [ "$1" = "$2" ] || { printf '         got "%s", expected "%s"\n' "$1" "$2"; return 1; }; }
contains() { grep -q -- "$2" "$1" || { printf '         "%s" not in %s\n' "$2" "$(basename "$1")"; return 1; }; }

# The client rewrites its status line in place ("\r ESC[K \r text"; a text
# of two lines, "<percent>%" over a message, moves the cursor back up with
# ESC[1A). The user sees each text in turn, so each becomes a line here.
show_client_output() {
  awk -v RS='\r\033\\[K\r' -v quiet="$quiet" '
    {
      gsub(/\033\[1A/, ""); gsub(/%\n/, "% ")
      n = split($0, lines, "\n")
      for (i = 1; i <= n; i++)
        if (lines[i] != "" && lines[i] != last) {
          if (!quiet) { print "   | " lines[i]; fflush() }
          last = lines[i]
        }
    }'
}

# Runs the service's client; its exit status lands in client_rc and what it
# printed in client_out (a file). The client's own buffering is switched off
# so that each notification shows as it comes.
client() {
  client_no=$((client_no + 1))
  client_out=$S/log/client-$client_no.out
  set +e
  stdbuf -o0 -e0 biometric-auth-client "$@" 2>&1 | tee "$client_out" | show_client_output
  client_rc=${PIPESTATUS[0]}
  set -e
}

# A client run in the background (an enrolment to be cancelled).
client_bg() {
  client_no=$((client_no + 1))
  client_out=$S/log/client-$client_no.out
  stdbuf -o0 -e0 biometric-auth-client "$@" >"$client_out" 2>&1 &
  client_bg_pid=$!
}

bus_call() {  # bus_call <method> <arguments...>
  gdbus call --system --dest "$BUS_NAME" --object-path "$BUS_PATH" \
    --method "$BUS_NAME.$1" -- "${@:2}"
}

# The driver's status as the service reports it: "dev_status ops_result
# notify_mid".
service_status() {
  bus_call UpdateStatus "$drvid" |
    sed -E 's/^\(([-0-9]+), ([-0-9]+), ([-0-9]+), ([-0-9]+), ([-0-9]+), ([-0-9]+),.*/\4 \5 \6/'
}
ops_result() { service_status | cut -d' ' -f2; }
# The device's notification as one line (a progress over its message, "NN%\n
# text", joined by a space).
notify_text() { bus_call GetNotifyMesg "$drvid" | sed -E "s/^\('(.*)', .*$/\1/; s/\\\\n/ /g"; }

# Rows of the user's features in the service's database.
db_features() {
  sqlite3 -separator ' ' "$SERVICE_DB" \
    "SELECT EigenIndex, EigenIndexName FROM EIGEN_INFO WHERE UID = $DEMO_UID AND Driver = '$DRIVER_NAME' ORDER BY EigenIndex;"
}
db_count() { db_features | grep -c . || true; }

# Verifies the user's first finger with a press of another: a match (the
# client's 0, the service's 300) or no match (255, 301).
journey_verify() {  # journey_verify <finger pressed> <its name> <match|nomatch>
  step "Verify the right thumb with the $2"
  finger "good $1 after 150"
  client verify -u "$DEMO_USER" -d "$drvid" -i 0
  if [ "$3" = match ]; then
    check "the client reports a match" equals "$client_rc" 0
    check "the service's result is a match (300)" equals "$(ops_result)" 300
  else
    check "the client reports no match" equals "$client_rc" 255
    check "the service's result is no match (301)" equals "$(ops_result)" 301
  fi
}

# Presses of one finger, a short pause between them as a person makes.
presses() {  # presses <count> <finger>
  local i
  for ((i = 0; i < $1; i++)); do finger "good $2 after 150"; done
}

journey_service() {
  step "The service has loaded the driver and found the module"
  client get-device-list
  check "the client lists the device" equals "$client_rc" 0
  local devlist
  devlist=$(bus_call GetDevList)
  drvid=$(sed -nE 's/.*<\(([0-9]+), '"'$DRIVER_NAME'"'.*/\1/p' <<<"$devlist")
  check "the service has one device of driver $DRIVER_NAME" equals "$(sed -E 's/^\(([0-9]+),.*/\1/' <<<"$devlist")" 1
  check "the driver has an id" test -n "$drvid"
  say "   driver id $drvid, user $DEMO_USER (uid $DEMO_UID)"
}

journey_enroll() {  # journey_enroll <finger> <name> <features after>
  presses 10 "$1"
  client enroll -u "$DEMO_USER" -d "$drvid" -n "$2"
  check "the client reports the enrolment done" equals "$client_rc" 0
  check "the service's database holds $3 features of the user" equals "$(db_count)" "$3"
  check "the feature is stored under its name" contains <(db_features) "$2"
}

# The service starts with the module present, and its discovery brings a
# module of another firmware patch up to the carried firmware before any
# client opens it: the progress shows in the device's notifications, as a
# user's desktop shows them.
journey_firmware() {
  step "The service's discovery brings the module's firmware up to date"
  local deadline=$((SECONDS + 180)) status mid last_mid="" last_text="" text outcome=""
  while [ $SECONDS -lt $deadline ]; do
    status=$(service_status)
    mid=${status##* }
    if [ "$mid" != "$last_mid" ] || [ "$mid" = "$NOTIFY_FIRMWARE_WRITING" ]; then
      text=$(notify_text)
      [ "$text" = "$last_text" ] || say "   | $text"
      last_mid=$mid last_text=$text
    fi
    case "$mid" in
      "$NOTIFY_FIRMWARE_UPDATED") outcome=updated; break ;;
      "$NOTIFY_FIRMWARE_FAILED") outcome=failed; break ;;
    esac
    sleep 0.1
  done
  check "the service reports the firmware updated" equals "$outcome" updated
  check "the update is recorded in the driver's configuration" \
    contains "$DRIVER_CONFIG" '"update_firmware"'
}

journey_run() {
  journey_service
  journey_firmware

  step "The first open of the module, for a list of the user's fingers: none yet"
  client get-feature-list -u "$DEMO_USER" -d "$drvid"
  check "the client counts 0 features" equals "$client_rc" 0
  check "the new connection calibrated the module's sensor once" \
    equals "$(grep -c '"calibrate"' "$DRIVER_CONFIG")" 1
  check "the service's database holds none of the user's features" equals "$(db_count)" 0

  journey_fingers
}

journey_fingers() {
  step "Enrol the right thumb"
  journey_enroll 1 "Right thumb" 1
  check "the enrolment showed its progress" contains "$client_out" '%'
  check "the service wrote the user's feature key into the (scratch) home" \
    test -s "$S/home/$DEMO_USER/.biometric_auth/UUID"

  step "Enrol the right index finger"
  journey_enroll 2 "Right index" 2

  step "List the user's fingers"
  client get-feature-list -u "$DEMO_USER" -d "$drvid"
  check "the client counts 2 features" equals "$client_rc" 2
  check "the list names the thumb" contains "$client_out" "Right thumb"
  check "the list names the index finger" contains "$client_out" "Right index"

  journey_verify 1 "right thumb" match
  journey_verify 2 "right index finger" nomatch

  step "Identify the user's finger (D-Bus Identify; the client has no such command)"
  finger "good 2 after 150"
  local reply
  reply=$(bus_call Identify "$drvid" "$DEMO_UID" 0 -1)
  say "   | $reply"
  check "the service's result is identified (400)" equals "$(ops_result)" 400
  check "the reply names the user" equals "$(sed -E 's/^\(([-0-9]+), ([-0-9]+)\)$/\2/' <<<"$reply")" "$DEMO_UID"

  step "Identify a finger the user never enrolled: nobody is named"
  finger "good 9 after 150"
  reply=$(bus_call Identify "$drvid" "$DEMO_UID" 0 -1)
  say "   | $reply"
  check "the service's result is not identified (401)" equals "$(ops_result)" 401
  check "the reply names nobody (-1)" equals "$(sed -E 's/^\(([-0-9]+), ([-0-9]+)\)$/\2/' <<<"$reply")" -1

  step "Search all stored fingers for the right index finger"
  finger "good 2 after 150"
  client search -d "$drvid"
  check "the client finds 1 feature" equals "$client_rc" 1
  check "the found feature is the index finger" contains "$client_out" "Right index"
  check "the service's result is found (600)" equals "$(ops_result)" 600

  step "Start enrolling the left thumb, and cancel after the first press"
  finger "good 3 after 150"
  client_bg enroll -u "$DEMO_USER" -d "$drvid" -n "Left thumb"
  cancel_when "the first press of the enrolment" notify_shows_progress
  show_client_output <"$client_out"
  check "the service's result is cancelled (203)" equals "$(ops_result)" 203
  check "the database still holds 2 features" equals "$(db_count)" 2

  step "Delete the right index finger"
  client clean -u "$DEMO_USER" -d "$drvid" -i 1
  check "the client reports the deletion done" equals "$client_rc" 0
  check "the database holds only the thumb" equals "$(db_features)" "0 Right thumb"

  step "Clean all the user's fingers"
  client clean -u "$DEMO_USER" -d "$drvid" -i -1
  check "the client reports the cleaning done" equals "$client_rc" 0
  check "the database holds none of the user's features" equals "$(db_count)" 0
  client get-feature-list -u "$DEMO_USER" -d "$drvid"
  check "the client counts 0 features" equals "$client_rc" 0
}

# The serial module's road: no firmware to bring up to date; enrol, verify
# and delete a finger.
journey_serial() {
  journey_service

  step "The first open of the serial module, for a list of the user's fingers: none yet"
  client get-feature-list -u "$DEMO_USER" -d "$drvid"
  check "the client counts 0 features" equals "$client_rc" 0

  step "Enrol the right thumb on the serial module"
  journey_enroll 1 "Right thumb" 1

  journey_verify 1 "right thumb" match
  journey_verify 3 "left thumb" nomatch

  step "Delete the right thumb"
  client clean -u "$DEMO_USER" -d "$drvid" -i 0
  check "the client reports the deletion done" equals "$client_rc" 0
  check "the database holds none of the user's features" equals "$(db_count)" 0
}

# Cancels what the background client runs (the service's StopOps) once
# <ready> holds, and waits for the client to end.
cancel_when() {  # cancel_when <what it waits for> <ready command>
  local reply
  wait_for 30 "$1" "$2"
  say "   | $(notify_text | head -n1)"
  reply=$(bus_call StopOps "$drvid" 5000)
  say "   cancelled: $reply"
  set +e
  wait "$client_bg_pid"
  client_rc=$?
  set -e
}

notify_shows_progress() { notify_text | grep -qE '^[1-9][0-9]*%'; }

journey_summary() {
  printf '\n%d checks passed, %d failed\n' "$checks_passed" "$checks_failed"
  [ "$checks_failed" -eq 0 ]
}
