#!/bin/sh
# Runs a command with an unlocked GNOME Keyring on the current (private) session bus.
set -e
export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/data"
eval "$(printf test | gnome-keyring-daemon --unlock --components=secrets)"
gnome-keyring-daemon --start --components=secrets >/dev/null
exec "$@"
