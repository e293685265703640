#!/usr/bin/env bash
# Starts the real desktop window under Xvfb on a fresh data folder, waits for the page to report
# its main screen, saves a screenshot (a CI artefact, not committed) and expects a clean exit.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
binary="${VELUNOR_BIN:-$root/build/velunor}"
artifacts="${VELUNOR_ARTIFACTS:-$root/build/artifacts}"
mkdir -p "$artifacts"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
shot="$artifacts/desktop-smoke.png"
rm -f "$shot"

mkdir -p "$scratch/runtime"
chmod 700 "$scratch/runtime"
run=(xvfb-run -a -s "-screen 0 1280x900x24")
command -v dbus-run-session >/dev/null && run+=(dbus-run-session --)
VELUNOR_KEYRING=file VELUNOR_STORE_URL=http://127.0.0.1:9 XDG_RUNTIME_DIR="$scratch/runtime" timeout 90 \
  "${run[@]}" "$binary" --data-dir "$scratch/data" --smoke-test "$shot"

[[ -s "$shot" ]] || { echo "нет снимка окна" >&2; exit 1; }
echo "desktop smoke: ok ($shot)"
