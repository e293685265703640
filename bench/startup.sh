#!/usr/bin/env bash
# Start-up cost of the desktop window: time from process start to the page's ready signal, and the
# memory (PSS) of the whole process family with the window open, for velunor and for a bare
# GTK + WebKitGTK window on an empty page, the two run in turns so that a busy minute weighs on both.
# Goals: time ≤ 1.2 × bare, memory ≤ 1.2 × bare.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs="${RUNS:-7}"

# PSS of a process and all its descendants, in KiB.
family_pss() {
  local pids=("$1") all=() total=0
  while ((${#pids[@]})); do
    local pid="${pids[0]}"; pids=("${pids[@]:1}")
    all+=("$pid")
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do pids+=("$child"); done
  done
  for pid in "${all[@]}"; do
    local pss
    pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${pss:-0}))
  done
  echo "$total"
}

# Runs one command until it prints "ready"; prints "<ms> <KiB>".
measure() {
  local fifo scratch; scratch=$(mktemp -d); fifo="$scratch/out"; mkfifo "$fifo"
  local start; start=$(date +%s%N)
  VELUNOR_KEYRING=file "$@" --data-dir "$scratch/data" >"$fifo" 2>/dev/null &
  local pid=$!
  local line
  while read -r line <"$fifo"; do [[ "$line" == ready ]] && break; done
  local ms=$((($(date +%s%N) - start) / 1000000))
  sleep 1  # let the page settle before weighing it
  local kib; kib=$(family_pss "$pid")
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  rm -rf "$scratch"
  echo "$ms $kib"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

body() {
  local bare_times=() bare_mems=() own_times=() own_mems=() ms kib
  for _ in $(seq "$runs"); do
    read -r ms kib < <(measure "$build/bench_bare_window")
    bare_times+=("$ms"); bare_mems+=("$kib")
    read -r ms kib < <(measure "$build/velunor" --print-ready)
    own_times+=("$ms"); own_mems+=("$kib")
  done
  printf 'bare %s %s\n' "$(printf '%s\n' "${bare_times[@]}" | median)" "$(printf '%s\n' "${bare_mems[@]}" | median)"
  printf 'velunor %s %s\n' "$(printf '%s\n' "${own_times[@]}" | median)" "$(printf '%s\n' "${own_mems[@]}" | median)"
}

if [[ -z "${DISPLAY:-}" && -z "${INSIDE_XVFB:-}" ]]; then
  exec env INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- "$0" "$@"
fi
results=$(body)
echo "$results" | awk -v runs="$runs" '
  {t[$1]=$2; m[$1]=$3}
  END {
    printf "bare window: start %d ms, memory %.1f MiB\n", t["bare"], m["bare"]/1024
    printf "velunor:     start %d ms, memory %.1f MiB\n", t["velunor"], m["velunor"]/1024
    printf "start-up (median of %d, in turns): start %.2f (goal <= 1.20), memory %.2f (goal <= 1.20)\n", runs, t["velunor"]/t["bare"], m["velunor"]/m["bare"]
  }'
