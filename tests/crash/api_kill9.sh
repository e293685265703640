#!/usr/bin/env bash
# An outside program writes through the local API from several connections while the diary is killed with
# SIGKILL at a random moment, again and again. After every restart the database must be whole and every write
# the program was told succeeded must be there exactly once, with its chat message; a message without its
# record (or the reverse) means a write was only half kept.
# CYCLES=1000 for a long run; make test runs a few.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
binary="${VELUNOR_BIN:-$root/build/velunor}"
cycles="${CYCLES:-3}"
writers="${WRITERS:-4}"
scratch="$(mktemp -d)"
data="$scratch/data"
acked="$scratch/acked"
: >"$acked"
pid=""
writer_pids=()

cleanup() {
  for w in "${writer_pids[@]}"; do kill "$w" 2>/dev/null || true; done
  [[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "api_kill9: $*" >&2
  exit 1
}

# Starts the diary in serve mode; sets base (the page's address) and token (the page's RPC token).
start() {
  : >"$scratch/out"
  VELUNOR_KEYRING=file VELUNOR_STORE_URL=http://127.0.0.1:9 VELUNOR_DOWNLOADS="$scratch/downloads" \
    "$binary" --serve --data-dir "$data" >"$scratch/out" 2>>"$scratch/err" &
  pid=$!
  local url=""
  for _ in $(seq 300); do
    url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/#t=[0-9A-Za-z_-]*' "$scratch/out" || true)
    [[ -n "$url" ]] && break
    kill -0 "$pid" 2>/dev/null || fail "velunor ended at start: $(tail -5 "$scratch/err")"
    sleep 0.1
  done
  [[ -n "$url" ]] || fail "velunor printed no address"
  base="${url%/#t=*}"
  token="${url#*#t=}"
}

rpc() {
  curl -sf -X POST -H 'Content-Type: application/json' -H "X-Velun-Token: $token" --data "$2" "$base/rpc/$1"
}

# The API as the page turns it on: a port that is free now, then the key.
start
api_port=""
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 30000))
  if rpc saveApiSettings "{\"enabled\":true,\"network\":false,\"port\":\"$candidate\"}" | grep -q '"ok":true'; then
    api_port=$candidate
    break
  fi
done
[[ -n "$api_port" ]] || fail "the API did not start"
key=$(rpc apiKey '{}' | sed -E 's/.*"key":"([0-9a-f]+)".*/\1/')
api="http://127.0.0.1:$api_port/api/v1"

# One writer: numbered sugar readings said by an outside program; a write counts once its 200 has come back.
writer() {
  local name=$1 i=0 code text
  while :; do
    text="сахар $name-$i"
    code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 -X POST -H "Authorization: Bearer $key" \
      -H 'Content-Type: application/json' \
      --data "{\"user_text\":\"$text\",\"events\":[{\"type\":\"glucose\",\"fields\":{\"value\":5.5},\"quote\":\"$text\"}]}" \
      "$api/events" || true)
    [[ "$code" == 200 ]] && echo "[API] $text" >>"$acked"
    i=$((i + 1))
  done
}

wait_for_api() {
  for _ in $(seq 300); do
    curl -sf -o /dev/null -H "Authorization: Bearer $key" "$api/profiles" && return 0
    sleep 0.1
  done
  fail "the API did not come back after a restart"
}

check() {
  local integrity
  integrity=$(sqlite3 "$data/velun.db" 'PRAGMA integrity_check')
  [[ "$integrity" == ok ]] || fail "integrity_check: $integrity"
  # Per message of the outside program: how many such messages and how many current records hang on them.
  sqlite3 -separator $'\t' "$data/velun.db" \
    "SELECT m.text, count(DISTINCT m.id), count(e.id) FROM messages m
       LEFT JOIN events e ON e.message_id = m.id AND e.deleted = 0
      WHERE m.text LIKE '[API] сахар %' GROUP BY m.text" >"$scratch/stored"
  local broken
  broken=$(awk -F'\t' '$2 != 1 || $3 != 1' "$scratch/stored")
  [[ -z "$broken" ]] || fail "written more than once or only in part: $broken"
  local lost
  lost=$(sort -u "$acked" | comm -23 - <(cut -f1 "$scratch/stored" | sort -u))
  [[ -z "$lost" ]] || fail "acknowledged but missing: $(echo "$lost" | head -5)"
}

wait_for_api
for cycle in $(seq "$cycles"); do
  writer_pids=()
  for w in $(seq "$writers"); do
    writer "$cycle.$w" &
    writer_pids+=($!)
  done
  sleep "0.$((2 + RANDOM % 8))$((RANDOM % 10))"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  for w in "${writer_pids[@]}"; do kill "$w" 2>/dev/null || true; done
  wait "${writer_pids[@]}" 2>/dev/null || true
  start
  wait_for_api
  check
  echo "api_kill9: cycle $cycle: $(wc -l <"$acked") writes acknowledged, all kept once"
done
echo "api_kill9: ok ($cycles cycles)"
