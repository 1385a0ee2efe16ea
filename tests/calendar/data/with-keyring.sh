#!/bin/sh
# Runs a command with an unlocked GNOME Keyring on the current (private) session bus. The keyring's
# files and control socket live in fresh folders, so parallel runs never meet.
set -e
# Assigned on its own line: inside `export` a failed mktemp would pass set -e and leave HOME empty.
home=$(mktemp -d)
export HOME="$home"
export XDG_DATA_HOME="$HOME/data"
export XDG_RUNTIME_DIR="$HOME/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
eval "$(printf test | gnome-keyring-daemon --unlock --components=secrets)"
gnome-keyring-daemon --start --components=secrets >/dev/null
exec "$@"
