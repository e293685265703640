#!/usr/bin/env bash
# The desktop window as a citizen of its session, under Xvfb with a session bus of its own: a second
# start shows the first window and ends; a reminder's notification carries the icon, the desktop entry
# and the bell's buttons, and «Сделано» closes it; SIGTERM leaves a database with nothing in its
# write-ahead log; the window comes back at the size it was given.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
binary="${VELUNOR_BIN:-$root/build/velunor}"

if [[ "${1:-}" != "--inside" ]]; then
  scratch="$(mktemp -d)"
  trap '[[ -n "${KEEP:-}" ]] || rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/runtime" && chmod 700 "$scratch/runtime"
  SCRATCH="$scratch" VELUNOR_KEYRING=file VELUNOR_STORE_URL=http://127.0.0.1:9 XDG_RUNTIME_DIR="$scratch/runtime" \
    XDG_CONFIG_HOME="$scratch/config" timeout 180 \
    xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- "$0" --inside
  echo "desktop instance: ok"
  exit 0
fi

scratch="$SCRATCH"
data="$scratch/data"
db="$data/velun.db"
notes="$scratch/notifications.jsonl"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
fail() { echo "desktop instance: $*" >&2; exit 1; }
sql() { sqlite3 -cmd '.timeout 5000' "$db" "$@"; }

# Waits up to $1 tenths of a second for the command after it to succeed (run anew each time).
await() {
  local tenths="$1"; shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# WIDTHxHEIGHT of our toplevel, found by its window class; also proves the class the desktop entry names.
window_size() {
  xwininfo -root -tree | awk '/\("velunor" "Velunor"\)/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-]/) {
    split($i, geometry, /[+-]/); split(geometry[1], size, "x"); if (size[1] > 50) print geometry[1] } }'
}

size_is() { [[ "$(window_size)" == "$1" ]]; }
reminder_is() { [[ "$(sql "SELECT status FROM reminders WHERE text = 'Проверить сахар'")" == "$1" ]]; }

start_window() {
  : >"$scratch/window.out"
  "$binary" --data-dir "$data" --print-ready >"$scratch/window.out" 2>"$scratch/window.err" &
  window=$!
  pids+=("$window")
  await 600 grep -q '^ready$' "$scratch/window.out" || fail "the window never showed its main screen: $(tail -3 "$scratch/window.err")"
}

stop_window() {
  kill -TERM "$window"
  local code=0
  wait "$window" || code=$?
  [[ $code -eq 0 ]] || fail "SIGTERM ended the window with code $code"
  [[ ! -s "$db-wal" ]] || fail "the write-ahead log kept $(stat -c %s "$db-wal") bytes after SIGTERM"
}

FAKE_NOTIFY_PRESS=done /usr/bin/python3 "$root/tests/desktop/fake_notifications.py" "$notes" >"$scratch/notifier.out" &
pids+=("$!")
await 300 grep -q ready "$scratch/notifier.out" || fail "the test notification server did not start"

start_window
[[ "$(window_size)" == "1100x760" ]] || fail "the first window is $(window_size), not 1100x760"

# A second start hands over to the first and ends; the first stays, alone.
second_out="$(timeout 30 "$binary" --data-dir "$data")" || fail "the second start failed"
[[ "$second_out" == "ИИ-велунор уже открыт: показываю его окно." ]] || fail "the second start said: $second_out"
kill -0 "$window" 2>/dev/null || fail "the first window ended when the second start came"
[[ "$(window_size | wc -l)" == 1 ]] || fail "there are $(window_size | wc -l) windows"

# The person gives the window another size and place.
/usr/bin/python3 - <<'PY'
import re, subprocess
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11
tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
xid = next(int(line.split()[0], 16) for line in tree.splitlines()
           if '("velunor" "Velunor")' in line and int(re.search(r"\s(\d+)x\d+[+-]", line).group(1)) > 50)
Gdk.init([])
display = Gdk.Display.get_default()
GdkX11.X11Window.foreign_new_for_display(display, xid).move_resize(30, 40, 900, 650)
display.flush()
PY
await 300 size_is 900x650 || fail "the window did not take 900x650 ($(window_size))"

# A reminder that fell due an hour ago, written underneath the window as another device's sync would.
now="$(date +%Y-%m-%dT%H:%M:%S.000%:z)"
due="$(date -d '-1 hour' +%Y-%m-%dT%H:%M:%S.000%:z)"
sql "INSERT INTO reminders (id, profile_id, at, text, updated_at)
     SELECT '11111111-2222-3333-4444-555555555555', value, '$due', 'Проверить сахар', '$now'
     FROM settings WHERE key = 'current_profile_id'"
await 300 grep -q 'Проверить сахар' "$notes" 2>/dev/null || fail "no notification for the due reminder"
note="$(grep 'Проверить сахар' "$notes" | head -1)"
for expected in '"actions": ["done", "Сделано", "snooze", "+15 мин"]' '"desktop-entry": "app.velunor.Velunor"' \
                '"icon": "app.velunor.Velunor"' '"body": "ИИ-велунор · ПК"'; do
  [[ "$note" == *"$expected"* ]] || fail "the notification lacks $expected: $note"
done
# The server pressed «Сделано».
await 300 reminder_is done ||
  fail "«Сделано» left the reminder $(sql "SELECT status FROM reminders WHERE text = 'Проверить сахар'")"

stop_window
place="$(sql "SELECT value FROM settings WHERE key = 'window_place'")"
[[ "$place" == '{"height":650,"maximized":false,"width":900,"x":30,"y":40}' ]] || fail "kept the place $place"

start_window
await 300 size_is 900x650 || fail "the window came back at $(window_size), not 900x650"
stop_window
