# The sandbox of the service, sourced by service-e2e.sh inside its private
# mount and process namespaces. Expects S (the scratch folder), stage, emu,
# floor (may be empty), quiet, serial, moh (a COS type or empty), and
# SANDBOX_HOST_PATHS: the machine's files and folders the run reads, which
# stay reachable where they are when they lie under /tmp.

readonly BUS_NAME=org.ukui.Biometric
readonly BUS_PATH=/org/ukui/Biometric
readonly DRIVER_NAME=vt209
readonly DRIVER_DIR=/usr/lib/biometric-authentication/drivers
readonly DRIVER_LIB=$DRIVER_DIR/libveltrane_vt209.so.1
readonly DRIVER_CONFIG=$DRIVER_DIR/vt209/com.veltrane.vt209.json
readonly SERVICE_DB=/var/lib/biometric-auth/biometric.db
readonly DEMO_USER=vt209demo
# The serial run's module: the serial match-on-chip module.
readonly SERIAL_COS_TYPE=20
# The module's firmware at the start: one patch behind the carried one
# ("V3.1.69_01|"), so that the driver updates it.
readonly MODULE_FIRMWARE="V3.1.68_01|"
# The match-on-host run's captures: FVC2002 set-B database 1.
readonly MOH_FVC_DB=1
# Where the driver keeps a match-on-host module's files on the host: the
# template records, the algorithm's decision data, the debug images.
readonly HOST_TEMPLATES=/etc/vtfingers/com.veltrane.vt209
readonly HOST_FILE_FOLDERS="/etc/vtfingers /etc/vtfingeralg /etc/vtbiometric"

say() { [ "$quiet" = 1 ] || printf '%s\n' "$*"; }
step() { printf '\n== %s\n' "$*"; }

declare -a started_pids=()
emu_pid="" daemon_pid=""

sandbox_logs() {
  local f
  # What failed first in the driver leads: a long log may be cut short
  # where it is shown.
  if [ -s "$S/log/driver.log" ]; then
    echo "---- driver.log (its first failed steps)"
    grep -E ' return [A-Z_]+$' "$S/log/driver.log" | grep -v ' return OK$' | head -n 20
  fi
  for f in "$S"/log/*.log; do
    [ -s "$f" ] || continue
    echo "---- $(basename "$f") (last 60 lines)"
    tail -n 60 "$f"
  done
}

sandbox_teardown() {
  local rc=$?
  set +e
  local i
  # Last started, first stopped: the daemon lets go of the bus before the
  # emulated module leaves it.
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${started_pids[i]}" 2>/dev/null
    wait "${started_pids[i]}" 2>/dev/null
  done
  # 77: skipped, and said why.
  if [ $rc -ne 0 ] && [ $rc -ne 77 ]; then
    echo "service-e2e: failed (status $rc); logs of the run:" >&2
    sandbox_logs >&2
  fi
  exit $rc
}

# Starts a program in the background, logging to $S/log/<name>.log, and
# remembers it for the teardown.
start_bg() {
  local name=$1; shift
  "$@" >"$S/log/$name.log" 2>&1 &
  started_pids+=($!)
  last_pid=$!
}

wait_for() {  # wait_for <seconds> <what> <command...>
  local limit=$1 what=$2; shift 2
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || { echo "service-e2e: timed out waiting for $what" >&2; return 1; }
    sleep 0.1
  done
}

bus_has_name() {
  gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

# The machine's files stay as they are: each place the service, polkit, the
# client or the driver writes gets a scratch stand-in in this namespace.
sandbox_mounts() {
  mkdir -p "$S"/{log,tmp,etc-bio,etc-up,etc-work,var-up,var-work,drv-up,drv-work,home,root-home,host-tmp}

  # /etc as an overlay, first: a match-on-host module's templates, decision
  # data and debug images land in folders of /etc that the machine may not
  # have (HOST_FILE_FOLDERS), and the binds below sit on top of it.
  mount -t overlay overlay -o "lowerdir=/etc,upperdir=$S/etc-up,workdir=$S/etc-work" /etc

  # A /tmp of the run's own: the service writes its PID file there (or in
  # /run/user/0, below), and a second run's service would find the first
  # one's and refuse to start. What the run reads from the machine's /tmp
  # (a checkout or a build folder there, the fingerprint images) stays where
  # it was: its top folder is bound back into the new /tmp, at its own path.
  mount --bind /tmp "$S/host-tmp"
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  local path top
  for path in "${SANDBOX_HOST_PATHS[@]}"; do
    case "$path" in /tmp/?*) ;; *) continue ;; esac
    top=${path#/tmp/}
    top=/tmp/${top%%/*}
    mountpoint -q "$top" && continue
    if [ -d "$S/host-tmp/${top#/tmp/}" ]; then
      mkdir -p "$top"
    elif [ -e "$S/host-tmp/${top#/tmp/}" ]; then
      touch "$top"
    else
      continue
    fi
    mount --bind "$S/host-tmp/${top#/tmp/}" "$top"
  done

  # The service's driver registry, starting from the machine's (or the
  # package's template) so that the run sees what a fresh install sees.
  if [ -f /etc/biometric-auth/biometric-drivers.conf ]; then
    cp /etc/biometric-auth/biometric-drivers.conf "$S/etc-bio/"
  else
    cp /usr/share/biometric-auth/biometric-drivers.conf.template "$S/etc-bio/biometric-drivers.conf"
  fi
  mkdir -p /etc/biometric-auth 2>/dev/null || true
  mount --bind "$S/etc-bio" /etc/biometric-auth

  # The feature database and whatever else lands in /var/lib.
  mount -t overlay overlay -o "lowerdir=/var/lib,upperdir=$S/var-up,workdir=$S/var-work" /var/lib

  # The installed driver where the service and the driver expect it; the
  # driver's writes to its configuration (calibration and update records)
  # stay in the scratch folder.
  mount -t overlay overlay \
    -o "lowerdir=$stage/usr/lib/biometric-authentication:/usr/lib/biometric-authentication,upperdir=$S/drv-up,workdir=$S/drv-work" \
    /usr/lib/biometric-authentication

  # The demo user exists only here, with its home in the scratch folder.
  local uid=4242
  while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
  grep -v "^$DEMO_USER:" /etc/passwd >"$S/passwd"
  echo "$DEMO_USER:x:$uid:$uid:VT209 demo user:$S/home/$DEMO_USER:/usr/sbin/nologin" >>"$S/passwd"
  grep -v "^$DEMO_USER:" /etc/group >"$S/group"
  echo "$DEMO_USER:x:$uid:" >>"$S/group"
  mount --bind "$S/passwd" /etc/passwd
  mount --bind "$S/group" /etc/group
  mkdir -p "$S/home/$DEMO_USER"
  chown "$uid:$uid" "$S/home/$DEMO_USER"
  DEMO_UID=$uid

  # The service keeps its PID file in /run/user/0 when that folder exists.
  if [ -d /run/user ]; then
    mount -t tmpfs -o mode=755 tmpfs /run/user
    mkdir -m 700 /run/user/0
  fi
  # The service acts as root too (its own user): root's home is a scratch
  # folder as well, for the key file the service writes into a user's home.
  local root_home
  root_home=$(getent passwd 0 | cut -d: -f6)
  if [ -n "$root_home" ] && [ -d "$root_home" ]; then
    chmod 700 "$S/root-home"
    mount --bind "$S/root-home" "$root_home"
  fi
  # Without a syslog socket the driver's log goes to the console: here, a
  # pipe that a reader drains into a file, so that no record overwrites
  # another. Opened for reading and writing, the pipe never blocks a writer.
  if [ ! -S /dev/log ] && [ -e /dev/console ]; then
    mkfifo "$S/console"
    start_bg driver cat "$S/console"
    exec 8>"$S/console"
    mount --bind "$S/console" /dev/console
  fi
  export HOME=$S/home TMPDIR=/tmp
}

sandbox_bus() {
  cat >"$S/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$S/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
  </policy>
  <policy user="root">
    <allow own="org.freedesktop.PolicyKit1"/>
    <allow send_interface="org.freedesktop.PolicyKit1.AuthenticationAgent"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Monitoring"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
EOF
  start_bg dbus dbus-daemon --nofork --nopidfile --nosyslog --config-file="$S/system-bus.conf"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$S/system_bus_socket"
  wait_for 10 "the system bus" bus_has_name org.freedesktop.DBus
  start_bg polkitd /usr/lib/polkit-1/polkitd --no-debug
  wait_for 20 "polkitd" bus_has_name org.freedesktop.PolicyKit1
}

# The emulated module, fed finger events through a pipe: on the emulated USB
# bus, or (with serial=1) the serial match-on-chip module on a serial port.
sandbox_module() {
  mkfifo "$S/fingers"
  # Opened for reading and writing, so that neither end waits for the other.
  exec 7<>"$S/fingers"
  local args=(--firmware "$MODULE_FIRMWARE" --press-count 10 --script - --reenumerate-delay 300)
  [ "$serial" = 1 ] && args=(--cos "$SERIAL_COS_TYPE" --press-count 10 --script -)
  [ -n "$moh" ] && args=(--cos "$moh" --fvc-db "$MOH_FVC_DB" --script -)
  # Not through start_bg: a background command of a script reads /dev/null
  # unless its input is named on the command itself.
  "$emu" "${args[@]}" <&7 >"$S/log/emu.log" 2>&1 &
  started_pids+=($!)
  emu_pid=$!
  wait_for 20 "the emulated module" emu_ready
  if ! grep -q '^READY$' "$S/log/emu.log"; then
    if grep -q 'not on this machine' "$S/log/emu.log"; then
      echo "service-e2e: skipped: $(grep -m1 'not on this machine' "$S/log/emu.log")"
      exit 77
    fi
    die "the emulated module did not start: $(cat "$S/log/emu.log")"
  fi
  emu_env=()
  serial_port=""
  local line
  while IFS= read -r line; do
    [ "$line" = READY ] && break
    case "$line" in
      SERIAL_PORT=*) serial_port=${line#SERIAL_PORT=} ;;
      *=*) emu_env+=("$line") ;;
    esac
  done <"$S/log/emu.log"
  [ "$serial" = 1 ] && sandbox_serial_config
  [ -n "$moh" ] && sandbox_moh_config
  return 0
}

# Ready, or gone before it was.
emu_ready() { grep -q '^READY$' "$S/log/emu.log" || ! kill -0 "$emu_pid" 2>/dev/null; }

# The driver's configuration for one module of one COS type, without
# firmware to carry: write_driver_config <hw_type> <bustype> <cos type>
# <usb_id_table JSON> <uart_paths JSON>.
write_driver_config() {
  cat >"$DRIVER_CONFIG" <<EOF
{
  "hw_type": "$1",
  "usb_id_table": $4,
  "driver_config": { "device_name": "$DRIVER_NAME", "full_name": "Veltrane VT209 Fingerprint Module",
                     "biotype": 0, "stotype": 2, "eigtype": 0, "vertype": 0, "idtype": 0, "bustype": $2 },
  "support_pids": [],
  "support_cos_types": [ { "cos_type": $3, "sn_binding": 1, "max_user_record_count": 10,
                           "max_total_record_count": 0, "sync_device_records": 1,
                           "update_firmware_valid": 0, "loader_cos_types": [], "verify_before_enroll": 0 } ],
  "operation_logs": [],
  "uart_baudrate": 115200,
  "uart_paths": $5
}
EOF
}

# The USB match-on-host module: its USB ids (the emulator's family ids) and
# its COS type.
sandbox_moh_config() {
  local pid
  case "$moh" in
    146) pid=1052 ;;
    143) pid=1030 ;;
  esac
  write_driver_config usb 1 "$moh" \
    '[ { "vid": "7c1e", "pid": "'"$pid"'", "description": "Veltrane VT209 fingerprint module" } ]' '[]'
}

# The serial module: the bus "uart", the emulator's port, the module's COS
# type.
sandbox_serial_config() {
  [ -n "$serial_port" ] || die "the emulator named no serial port"
  write_driver_config uart 0 "$SERIAL_COS_TYPE" '[]' '[ "'"$serial_port"'" ]'
}

# Presents finger events to the module: finger "good 1 after 300" ...
finger() { printf '%s\n' "$@" >&7; }

sandbox_service() {
  biometric-config-tool add-driver -f "$DRIVER_NAME" "$DRIVER_LIB" >"$S/log/config-tool.log" 2>&1 ||
    die "biometric-config-tool add-driver failed: $(cat "$S/log/config-tool.log")"
  # The stand-in firmware of a build without the vendor image is written only
  # to emulated modules, which this variable allows.
  start_bg daemon env "${emu_env[@]}" VTBIO_FIRMWARE_STANDIN_WRITABLE=1 \
    /usr/lib/biometric-authentication/biometric-authenticationd
  daemon_pid=$last_pid
  wait_for 60 "the service on the bus" bus_has_name "$BUS_NAME"
}

sandbox_setup() {
  trap sandbox_teardown EXIT
  trap 'echo "service-e2e: interrupted" >&2; exit 130' INT
  trap 'echo "service-e2e: terminated" >&2; exit 143' TERM
  sandbox_mounts
  sandbox_bus
  sandbox_module
  sandbox_service
}
