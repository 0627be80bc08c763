#!/usr/bin/env bash
# Installs what is needed, builds, starts the protocol test server with its demo data on
# 127.0.0.1:6041 and starts the client with a data folder of its own (run/client). The test server
# also plays the vendor's web site (version file, signed demo upgrader, account name "demo"); the
# client finds it through a system settings file of the demo's own (run/client-system.ini).
# Arguments are passed to the client (e.g. --data-dir DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what runs here: the client (with its reader process and media module) and the test server;
# the test command builds the tests, tools and benchmarks.
BUILD_TARGETS="warehouse-client testserver" scripts/setup.sh build

port_open() { (exec 3<>/dev/tcp/127.0.0.1/6041) 2>/dev/null; }

mkdir -p run/server run/client
if ! port_open; then
  build/testserver/testserver --port 6041 --db run/server --demo-web > run/server.log 2>&1 &
  SERVER_PID=$!
  trap 'kill "$SERVER_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do port_open && break; sleep 0.1; done
  if ! port_open; then
    echo "the test server did not start; see run/server.log" >&2
    exit 1
  fi
  # its demo web services are in place just after it listens
  for _ in $(seq 1 50); do [ -s run/server/demo-upgrade.pub ] && break; sleep 0.1; done
fi

# The demo's system settings: the vendor's web base and the demo upgrade key of the test server.
if [ -s run/server/demo-upgrade.pub ]; then
  {
    printf '[Web]\nMakerWebBase=http://127.0.0.1:6041\n'
    printf '[Upgrade]\nPublicKey=%s\n' "$(tr -d '[:space:]' < run/server/demo-upgrade.pub)"
  } > run/client-system.ini
  chmod 644 run/client-system.ini
fi
system_settings=()
[ -f run/client-system.ini ] && system_settings=("--system-settings" "$PWD/run/client-system.ini")

data_dir=("--data-dir" "$PWD/run/client")
for a in "$@"; do
  case "$a" in --data-dir|--data-dir=*) data_dir=() ;; esac
done
build/app/warehouse-client "${data_dir[@]}" "${system_settings[@]}" "$@"
