# The user's road through the service on a USB match-on-host module, sourced
# by service-e2e.sh (--moh COS) after the sandbox is up and after journey.sh,
# whose helpers it uses. The module only captures: the driver's own algorithm
# enrols and matches, its templates are record files on the host
# (HOST_TEMPLATES), one per slot, beside the service's database rows.
#
# The fingers, chosen by a rule fixed before any run: FVC2002 set-B database
# 1 (MOH_FVC_DB), finger 101 is the right thumb, finger 102 the right index
# finger, finger 103 a finger never enrolled. An enrolment takes the sensor's
# touches of the finger in turn (impressions 1, 2, 3, 1, ... each moved a
# little, as a finger moves). The thumb's owner then tries to verify with
# each later impression, 4 to 8, in turn, as a user presses again after a
# refusal: at least one attempt must match, and each attempt's outcome is
# shown. The index finger's impressions 4 to 8 are the impostor's attempts
# on the thumb: all must be refused. Identification and search, which are
# about finding the right one of several stored fingers, show impression 1
# of the finger, the first touch of its enrolment where it lay.

readonly MOH_THUMB=101
readonly MOH_INDEX=102
readonly MOH_STRANGER=103
readonly MOH_LATER_IMPRESSIONS="4 5 6 7 8"

# The touches an enrolment of the module takes, and its main touches (the
# progress rule's M).
moh_touches() { case "$moh" in 146) echo 16 ;; 143) echo 20 ;; esac; }

# Record files of the host's template folder, by name.
host_templates() { ls "$HOST_TEMPLATES" 2>/dev/null | sort | tr '\n' ' ' | sed 's/ $//'; }

# Asks the module to drop the finger events it has not taken yet (spare
# touches of an enrolment that needed fewer).
clear_presses() {
  local before
  before=$(grep -c '^CLEARED$' "$S/log/emu.log" || true)
  printf 'clear\n' >&7
  wait_for 10 "the module to drop its spare touches" \
    sh -c "[ \$(grep -c '^CLEARED\$' '$S/log/emu.log') -gt $before ]"
}

# The driver's log: the accepted touches of the last enrolment, from its
# callback's record of each state ("devStatus = 0x80000024, progress = N").
accepted_progress() {
  awk '/enter function ops_enroll/ { p = "" } /devStatus = 0x80000024, progress = / {
         sub(/.*progress = /, ""); sub(/,.*/, ""); p = p (p == "" ? "" : " ") $0 } END { print p }' \
    "$S/log/driver.log"
}

moh_enroll() {  # moh_enroll <finger> <name> <features after> <slot>
  local touches
  touches=$(moh_touches)
  # Spare touches: the algorithm may refuse one as redundant.
  presses $((touches + 8)) "$1"
  client enroll -u "$DEMO_USER" -d "$drvid" -n "$2"
  clear_presses
  check "the client reports the enrolment done" equals "$client_rc" 0
  check "the service's database holds $3 features of the user" equals "$(db_count)" "$3"
  check "the feature is stored under its name" contains <(db_features) "$2"
  check "the template is a record file of slot $4 on the host" test -s "$HOST_TEMPLATES/$(printf '%08d' "$4")"
}

# One press showing an impression of a finger. The driver takes a
# verification's image only once the sensor was seen empty after the
# verification started (a finger resting from before must be lifted): the
# finger comes a moment after the first empty look.
moh_probe() {  # moh_probe <finger> <impression>
  finger lift "good $1 impression $2 after 150"
}

# Attempts to verify the thumb with the later impressions of a finger, one
# client run each; sets attempts_matched, attempts_refused, attempts_other
# and shows each outcome.
moh_verify_attempts() {  # moh_verify_attempts <finger>
  local imp result
  attempts_matched=0 attempts_refused=0 attempts_other=0
  for imp in $MOH_LATER_IMPRESSIONS; do
    moh_probe "$1" "$imp"
    client verify -u "$DEMO_USER" -d "$drvid" -i 0 >/dev/null
    result=$(ops_result)
    case "$client_rc/$result" in
      0/300) attempts_matched=$((attempts_matched + 1)); say "   impression $imp: match" ;;
      255/301) attempts_refused=$((attempts_refused + 1)); say "   impression $imp: no match" ;;
      *) attempts_other=$((attempts_other + 1)); say "   impression $imp: client $client_rc, service $result" ;;
    esac
  done
}

moh_identify() {  # moh_identify <finger> <impression> <400|401> <uid named>
  local reply
  moh_probe "$1" "$2"
  reply=$(bus_call Identify "$drvid" "$DEMO_UID" 0 -1)
  say "   | $reply"
  check "the service's result is $3" equals "$(ops_result)" "$3"
  check "the reply names $4" equals "$(sed -E 's/^\(([-0-9]+), ([-0-9]+)\)$/\2/' <<<"$reply")" "$4"
}

# The service started afresh: its next open makes a new connection, which
# reconciles the database with the module's records.
restart_service() {
  kill -TERM "$daemon_pid"
  wait "$daemon_pid" 2>/dev/null || true
  wait_for 30 "the service to leave the bus" sh -c "! gdbus call --system --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner $BUS_NAME | grep -q true"
  start_bg daemon-again env "${emu_env[@]}" /usr/lib/biometric-authentication/biometric-authenticationd
  daemon_pid=$last_pid
  wait_for 60 "the service on the bus" bus_has_name "$BUS_NAME"
  drvid=$(bus_call GetDevList | sed -nE 's/.*<\(([0-9]+), '"'$DRIVER_NAME'"'.*/\1/p')
}

journey_moh() {
  local touches
  touches=$(moh_touches)
  journey_service
  say "   the module: COS $moh, FVC2002 database $MOH_FVC_DB, $touches touches per enrolment"

  step "The first open of the match-on-host module, for a list of the user's fingers: none yet"
  client get-feature-list -u "$DEMO_USER" -d "$drvid"
  check "the client counts 0 features" equals "$client_rc" 0
  check "no template is on the host yet" equals "$(host_templates)" ""

  step "Enrol the right thumb (finger $MOH_THUMB, its first impressions)"
  moh_enroll "$MOH_THUMB" "Right thumb" 1 0
  check "the enrolment showed its progress" contains "$client_out" '%'
  # Each touch but the last is accepted with its progress; the last one
  # completes the template.
  check "the enrolment took the sensor's $touches touches" equals "$(accepted_progress | wc -w)" "$((touches - 1))"
  say "   progress after each accepted touch: $(accepted_progress)"
  check "the open calibrated the module's sensor once" equals "$(grep -c '"calibrate"' "$DRIVER_CONFIG")" 1
  check "the completed enrolment saved the algorithm's decision data" \
    test -s "/etc/vtfingeralg/$(moh_sensor_name)/dec_data.bin"

  step "Enrol the right index finger (finger $MOH_INDEX)"
  moh_enroll "$MOH_INDEX" "Right index" 2 1

  step "List the user's fingers"
  client get-feature-list -u "$DEMO_USER" -d "$drvid"
  check "the client counts 2 features" equals "$client_rc" 2
  check "the host holds the two template records" equals "$(host_templates)" "00000000 00000001"

  step "Verify the right thumb: its owner tries its later impressions ($MOH_LATER_IMPRESSIONS)"
  moh_verify_attempts "$MOH_THUMB"
  check "at least one of the owner's attempts matches" test "$attempts_matched" -ge 1
  check "every attempt ends in a match or a refusal" equals "$attempts_other" 0
  say "   the owner matched $attempts_matched of 5 attempts"

  step "Verify the right thumb: the right index finger's impressions ($MOH_LATER_IMPRESSIONS) are an impostor's"
  moh_verify_attempts "$MOH_INDEX"
  check "every impostor attempt is refused (301)" equals "$attempts_refused" 5
  check "the database still holds 2 features" equals "$(db_count)" 2

  step "Identify the user's finger among the stored ones (D-Bus Identify)"
  moh_identify "$MOH_INDEX" 1 400 "$DEMO_UID"

  step "Identify a finger the user never enrolled (finger $MOH_STRANGER): nobody is named"
  moh_identify "$MOH_STRANGER" 4 401 -1

  step "Search all stored fingers for the right index finger"
  moh_probe "$MOH_INDEX" 1
  client search -d "$drvid"
  check "the client finds 1 feature" equals "$client_rc" 1
  check "the found feature is the index finger" contains "$client_out" "Right index"
  check "the service's result is found (600)" equals "$(ops_result)" 600

  step "Start enrolling the left thumb, and cancel after the first touch"
  finger "good $MOH_STRANGER after 150"
  client_bg enroll -u "$DEMO_USER" -d "$drvid" -n "Left thumb"
  cancel_when "the first touch of the enrolment" notify_shows_progress
  show_client_output <"$client_out"
  check "the service's result is cancelled (203)" equals "$(ops_result)" 203
  check "the database still holds 2 features" equals "$(db_count)" 2
  check "no template was written for the cancelled enrolment" equals "$(host_templates)" "00000000 00000001"

  step "Start verifying the right thumb, and cancel while it waits for the finger"
  client_bg verify -u "$DEMO_USER" -d "$drvid" -i 0
  cancel_when "the verification to wait for the finger" verification_waits
  check "the service's result is cancelled (303)" equals "$(ops_result)" 303
  moh_probe "$MOH_THUMB" 1
  client verify -u "$DEMO_USER" -d "$drvid" -i 0
  check "the next verification matches" equals "$client_rc" 0

  step "The host's records and the database, reconciled when the service reconnects"
  # A record the database does not know (slot 5) and a database row whose
  # record is gone (the index finger's slot 1).
  cp "$HOST_TEMPLATES/00000000" "$HOST_TEMPLATES/00000005"
  rm "$HOST_TEMPLATES/00000001"
  restart_service
  client get-feature-list -u "$DEMO_USER" -d "$drvid"
  moh_probe "$MOH_THUMB" 1
  client verify -u "$DEMO_USER" -d "$drvid" -i 0
  check "the thumb still verifies after the reconnect" equals "$client_rc" 0
  check "the database lost the row without a record" equals "$(db_features)" "0 Right thumb"
  check "the record the database does not know is removed" equals "$(host_templates)" "00000000"

  step "Delete the right thumb"
  client clean -u "$DEMO_USER" -d "$drvid" -i 0
  check "the client reports the deletion done" equals "$client_rc" 0
  check "the database holds none of the user's features" equals "$(db_count)" 0
  check "no template is left on the host" equals "$(host_templates)" ""

  step "Enrol the thumb again and clean all the user's fingers"
  moh_enroll "$MOH_THUMB" "Right thumb" 1 0
  client clean -u "$DEMO_USER" -d "$drvid" -i -1
  check "the client reports the cleaning done" equals "$client_rc" 0
  check "the database holds none of the user's features" equals "$(db_count)" 0
  check "no template is left on the host" equals "$(host_templates)" ""
}

# A verification runs and has told the user to place the finger.
verification_waits() { [ "$(service_status | cut -d' ' -f1)" = 301 ] && notify_text | grep -q .; }

moh_sensor_name() { case "$moh" in 146) echo ZE520 ;; 143) echo RU528 ;; esac; }
