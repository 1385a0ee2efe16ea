#!/bin/sh
# Stands in for xdg-open and xdg-mime: appends each argument on its own line to $OVRA_OPENER_LOG.
for a in "$@"; do printf '%s\n' "$a" >> "$OVRA_OPENER_LOG"; done
[ "$1" = query ] && [ "$3" = "x-scheme-handler/zoommtg" ] && echo zoom.desktop
exit 0
