#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when running as root and
# only those that are missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libboost-dev librsvg2-bin fonts-dejavu-core fonts-wqy-microhei python3 libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev sqlite3 postgresql-15 libpq-dev tmux clang libclang-rt-14-dev locales tzdata liberfa-dev libnova-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    # The tests start a server of their own (scripts/with-postgres.sh): the
    # package need not make and start a cluster of the machine.
    if [[ " ${missing[*]} " == *" postgresql-15 "* ]]; then
      mkdir -p /etc/postgresql-common/createcluster.d
      echo "create_main_cluster = false" >/etc/postgresql-common/createcluster.d/planets-tests.conf
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "missing packages (install them as root): ${missing[*]}" >&2
  fi
fi
