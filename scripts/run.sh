#!/usr/bin/env bash
# Installs what is needed, builds, starts the protocol test server with its demo data on
# 127.0.0.1:6041 and starts the client with a data folder of its own (run/client).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build

mkdir -p run/server run/client
if ! (exec 3<>/dev/tcp/127.0.0.1/6041) 2>/dev/null; then
  build/testserver/testserver --port 6041 --db run/server > run/server.log 2>&1 &
  SERVER_PID=$!
  trap 'kill $SERVER_PID 2>/dev/null || true' EXIT
  for _ in $(seq 1 50); do (exec 3<>/dev/tcp/127.0.0.1/6041) 2>/dev/null && break; sleep 0.1; done
fi
build/app/warehouse-client --data-dir "$PWD/run/client" "$@"
