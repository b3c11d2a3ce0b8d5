#!/usr/bin/env bash
# Tries the launcher on this machine: sets everything up, builds the launcher and the local
# stand-in of the community service, starts the stand-in on loopback at the launcher's API base,
# and runs the launcher in a private home (build/demo/home) until its window is closed or
# "Выход" is chosen in its tray menu; then the stand-in stops.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

api_base="http://127.0.0.1:8787/v1"
build=build/demo
cmake -S . -B "$build" -G Ninja -DBRENVO_API_BASE="$api_base" -DBRENVO_BENCH=OFF >/dev/null
cmake --build "$build" --target brenvo-launcher brenvo-standin

home="$PWD/$build/home"
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/run"
chmod 700 "$home/run"

"$build/tools/standin/brenvo-standin" &
standin=$!
trap 'kill "$standin" 2>/dev/null || true; wait "$standin" 2>/dev/null || true' EXIT
sleep 0.5
kill -0 "$standin" 2>/dev/null || { echo "demo: the stand-in service did not start" >&2; exit 1; }

# The private run-time folder hides the desktop's own: point at its Wayland socket directly.
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${XDG_RUNTIME_DIR:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ]; then
  export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
fi

# The private home holds what the session's services keep too.
home_env=(env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run")
launcher="$build/src/frame/brenvo-launcher"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display here, so the launcher runs on a virtual one (xvfb-run); Ctrl+C ends it"
  "${home_env[@]}" xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$launcher"
elif [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  "${home_env[@]}" dbus-run-session -- "$launcher"
else
  "${home_env[@]}" "$launcher"
fi
