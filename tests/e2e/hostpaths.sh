# The machine's paths that the service, its client, polkit and the driver
# write to when they run on the machine itself, sourced by service-e2e.sh,
# which takes a snapshot of them before and after a run: the sandbox must
# leave each as it was.

# One line per file or folder beneath each path (type, size, mode, change
# time), or "absent"; sorted, so that two snapshots compare line by line.
host_paths_snapshot() {
  local root_home p
  root_home=$(getent passwd 0 | cut -d: -f6)
  for p in \
    /tmp/biometric-authentication.pid \
    /run/user/0/biometric-authentication.pid \
    /etc/biometric-auth \
    /var/lib/biometric-auth \
    /usr/lib/biometric-authentication \
    /etc/vtfingers \
    /etc/vtfingeralg \
    /etc/vtbiometric \
    "${root_home:-/root}/.biometric_auth"; do
    if [ -e "$p" ] || [ -L "$p" ]; then
      find "$p" -xdev -printf '%p %y %s %m %C@\n' 2>/dev/null | sort
    else
      echo "$p absent"
    fi
  done
}
