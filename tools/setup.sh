#!/usr/bin/env bash
# Installs the Debian packages listed in tools/packages.txt that are missing. Idempotent and
# quiet when nothing is missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
missing=()
while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done < "$here/packages.txt"
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    $sudo apt-get update -qq
    # The web servers are tools of the tests, started by them on 127.0.0.1: their packages must
    # not start system services (which would take port 80) while they install.
    policy=""
    if [[ ! -e /usr/sbin/policy-rc.d ]]; then
        policy=/usr/sbin/policy-rc.d
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
        $sudo chmod 755 "$policy"
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
    [[ -z "$policy" ]] || $sudo rm -f "$policy"
fi
# Keep apache2 and nginx from ever starting as services (at boot or by a later upgrade); a
# service already running from an earlier install is stopped.
for service in apache2 nginx; do
    dpkg-query -W -f='${Status}' "$service" 2>/dev/null | grep -q "install ok installed" || continue
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    if [[ -d /run/systemd/system ]]; then
        $sudo systemctl stop "$service" >/dev/null 2>&1 || true
        $sudo systemctl mask "$service" >/dev/null 2>&1 || true
    else
        [[ -x "/etc/init.d/$service" ]] && $sudo "/etc/init.d/$service" stop >/dev/null 2>&1 || true
        $sudo update-rc.d "$service" disable >/dev/null 2>&1 || true
    fi
done
