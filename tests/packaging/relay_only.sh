#!/usr/bin/env bash
# The relay builds on a server that has no GTK, WebKitGTK or libnotify: pkg-config is given a folder
# with every library description of this machine but theirs (their headers sit outside the default
# include path, so without pkg-config no source can reach them either). The build folder is kept
# inside the main one, so later runs only rebuild what changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
relay_build="$(mkdir -p "$build/relay-only" && cd "$build/relay-only" && pwd)"
scratch="$(mktemp -d)"
server=""
cleanup() { [[ -n "$server" ]] && kill "$server" 2>/dev/null; rm -rf "$scratch"; }
trap cleanup EXIT
fail() { echo "relay-only: $*" >&2; exit 1; }

mkdir "$scratch/pc"
for dir in $(pkg-config --variable pc_path pkg-config | tr ':' ' '); do
  for pc in "$dir"/*.pc; do
    [[ -e "$pc" ]] || continue
    case "$(basename "$pc")" in
      gtk*|gdk*|gail*|webkit2gtk*|javascriptcoregtk*|libnotify*|libsoup*) continue ;;
    esac
    [[ -e "$scratch/pc/$(basename "$pc")" ]] || ln -s "$pc" "$scratch/pc/"
  done
done
export PKG_CONFIG_LIBDIR="$scratch/pc" PKG_CONFIG_PATH=""
if pkg-config --exists gtk+-3.0 || pkg-config --exists webkit2gtk-4.1; then fail "GTK is still visible"; fi
# The diary's own build must notice: otherwise this test would prove nothing.
if cmake -S "$root" -B "$scratch/desktop" -G Ninja -DVELUN_BENCH=OFF >"$scratch/desktop.log" 2>&1; then
  fail "the diary configured without GTK"
fi

make -C "$root" --no-print-directory site SITE_BUILD_DIR="$relay_build" >"$scratch/build.log" 2>&1 ||
  fail "make site: $(tail -20 "$scratch/build.log")"
[[ ! -e "$relay_build/velunor" ]] || fail "the relay build made the diary too"
if grep -qiE 'gtk|webkit' "$relay_build/CMakeCache.txt" "$relay_build/build.ninja"; then fail "the relay build refers to GTK"; fi

"$relay_build/velunor-site" --data-dir "$scratch/data" --listen 127.0.0.1:0 >"$scratch/site.out" 2>&1 &
server=$!
for _ in $(seq 300); do grep -q '^http://127.0.0.1:' "$scratch/site.out" && break; sleep 0.1; done
grep -q '^http://127.0.0.1:[0-9]*$' "$scratch/site.out" || fail "the relay named no address: $(cat "$scratch/site.out")"
kill -TERM "$server"
wait "$server" || fail "SIGTERM did not end the relay cleanly"
server=""
echo "relay-only: ok"
