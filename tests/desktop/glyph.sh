#!/usr/bin/env bash
# The desktop window draws an emoji of the person's data in colour, from the font the page ships:
# a diary with a 🩸 quick button is pictured twice under Xvfb, with the icon shown and hidden, and
# the pixels that differ must include coloured ones (an empty box differs only in greys).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
binary="${VELUNOR_BIN:-$root/build/velunor}"
compare="$(dirname "$binary")/glyph_colour_diff"
artifacts="${VELUNOR_ARTIFACTS:-$root/build/artifacts}"
mkdir -p "$artifacts"
scratch="$(mktemp -d)"
server=""
trap 'if [[ -n "$server" ]]; then kill "$server" 2>/dev/null; fi; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/runtime"
chmod 700 "$scratch/runtime"
export VELUNOR_KEYRING=file VELUNOR_STORE_URL=http://127.0.0.1:9 XDG_RUNTIME_DIR="$scratch/runtime"

# The button is added the way the page adds one, through the bridge of a served diary.
"$binary" --serve --data-dir "$scratch/data" >"$scratch/serve.log" 2>&1 &
server=$!
address=""
for _ in $(seq 100); do
  address="$(grep -o 'http://127\.0\.0\.1:[0-9]*/#t=[0-9A-Za-z_-]*' "$scratch/serve.log" || true)"
  [[ -n "$address" ]] && break
  sleep 0.1
done
[[ -n "$address" ]] || { cat "$scratch/serve.log" >&2; echo "дневник не назвал адрес" >&2; exit 1; }
curl -sS --fail-with-body --retry 20 --retry-all-errors --retry-delay 0 -X POST "${address%%/#t=*}/rpc/addQuickButton" -H 'Content-Type: application/json' \
  -H "X-Velun-Token: ${address##*#t=}" \
  -d '{"button":{"label":"Сахар","icon":"🩸","events":[{"type":"glucose"}]}}' >/dev/null
kill "$server"
wait "$server" || true
server=""

run=(xvfb-run -a -s "-screen 0 1280x900x24")
command -v dbus-run-session >/dev/null && run+=(dbus-run-session --)
shown="$artifacts/desktop-glyph-shown.png"
hidden="$artifacts/desktop-glyph-hidden.png"
timeout 90 "${run[@]}" "$binary" --data-dir "$scratch/data" --smoke-test "$shown" >/dev/null
timeout 90 "${run[@]}" "$binary" --data-dir "$scratch/data" --smoke-test "$hidden" \
  --smoke-style '.quick > span { visibility: hidden !important; }' >/dev/null
"$compare" "$shown" "$hidden" || { echo "значок 🩸 в окне не цветной (снимки: $shown, $hidden)" >&2; exit 1; }
echo "desktop glyph: ok"
