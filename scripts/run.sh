#!/usr/bin/env bash
# Installs what is needed, builds, starts the protocol test server with its demo data on
# 127.0.0.1:6041 and starts the client with a data folder of its own (run/client).
# Arguments are passed to the client (e.g. --data-dir DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build

port_open() { (exec 3<>/dev/tcp/127.0.0.1/6041) 2>/dev/null; }

mkdir -p run/server run/client
if ! port_open; then
  build/testserver/testserver --port 6041 --db run/server > run/server.log 2>&1 &
  SERVER_PID=$!
  trap 'kill "$SERVER_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do port_open && break; sleep 0.1; done
  if ! port_open; then
    echo "the test server did not start; see run/server.log" >&2
    exit 1
  fi
fi

data_dir=("--data-dir" "$PWD/run/client")
for a in "$@"; do
  case "$a" in --data-dir|--data-dir=*) data_dir=() ;; esac
done
build/app/warehouse-client "${data_dir[@]}" "$@"
