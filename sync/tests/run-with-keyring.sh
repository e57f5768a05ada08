#!/bin/sh
# Runs a program beside a gnome-keyring-daemon of this D-Bus session (dbus-run-session makes
# the session), its login keyring unlocked with a throwaway password, in a private home.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The daemon forks and prints its environment; it ends with the session.
printf 'throwaway-keyring-password' |
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
OSTX_EXPECT_SECRET_SERVICE=1 "$@"
