# The folder of the X servers' sockets, which Xvfb and weston's XWayland
# need and which exists on a machine only after some X server has made it.
# Source this file and call x11_socket_dir before starting a server.
#
# x11_socket_dir: makes /tmp/.X11-unix as X servers want it (root's, mode
# 1777) where it is missing. Where it cannot be had that way (the caller is
# not root, or the path is something else), says why on standard error and
# exits with X11_SKIP (77), which the test's SKIP_RETURN_CODE turns into a
# skip.
X11_SKIP=77

x11_socket_dir() {
  local dir=/tmp/.X11-unix
  # Another test may make it at the same moment: a failed mkdir is checked below.
  [ -e "$dir" ] || [ -L "$dir" ] || [ "$(id -u)" -ne 0 ] || mkdir -m 1777 "$dir" 2>/dev/null || true
  if [ -L "$dir" ] || { [ -e "$dir" ] && [ ! -d "$dir" ]; }; then
    echo "SKIP: $dir is not a folder ($(stat -c %F "$dir")); no X server can listen there" >&2
    exit "$X11_SKIP"
  fi
  if [ ! -d "$dir" ]; then
    echo "SKIP: $dir is missing and only root can make it as X servers want it (root's, mode 1777)" >&2
    exit "$X11_SKIP"
  fi
  local owner_mode
  owner_mode=$(stat -c '%u %a' "$dir")
  if [ "$owner_mode" != "0 1777" ]; then
    echo "SKIP: $dir has owner and mode $owner_mode, not root's 1777: X servers refuse or warn there" >&2
    exit "$X11_SKIP"
  fi
}
