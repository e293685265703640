#!/usr/bin/env bash
# Installed like a Linux program: `make install` staged under DESTDIR, and the Debian packages installed
# into an empty root with dpkg. Each start of `velunor --version` from there must work, the desktop
# entry, the AppStream data and the relay's systemd unit must pass their own validators, and the
# packages' dependencies must be ones this Debian can satisfy.
#
# An empty root rather than a fresh machine (debootstrap): dpkg installs exactly the package's files
# there, so nothing of the build tree can stand in for them, and it takes seconds; the libraries it
# runs with are the system's, which are checked against the declared dependencies below.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
build="$(cd "$build" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install: $*" >&2; exit 1; }
app_id=app.velunor.Velunor

# make install, staged.
make -C "$root" --no-print-directory install BUILD_DIR="$build" PREFIX=/usr DESTDIR="$scratch/stage" >/dev/null
stage="$scratch/stage/usr"
for file in bin/velunor bin/velunor-site share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
            share/icons/hicolor/scalable/apps/$app_id.svg share/icons/hicolor/48x48/apps/$app_id.png \
            share/icons/hicolor/256x256/apps/$app_id.png share/man/man1/velunor.1.gz share/man/man1/velunor-site.1.gz \
            lib/systemd/system/velunor-site.service; do
  [[ -s "$stage/$file" ]] || fail "make install left out $file"
done
[[ "$(file -b --mime-type "$stage/share/icons/hicolor/48x48/apps/$app_id.png")" == image/png ]] || fail "the 48 px icon is no PNG"
[[ "$("$stage/bin/velunor" --version)" == "velunor 0.2.18" ]] || fail "the installed velunor does not say its version"
"$stage/bin/velunor" --help | grep -q -- '--serve' || fail "--help does not reach stdout"

desktop-file-validate "$stage/share/applications/$app_id.desktop" | { grep -v ': hint: ' || true; } | grep . && fail "desktop-file-validate"
appstreamcli validate --no-net "$stage/share/metainfo/$app_id.metainfo.xml" >/dev/null || fail "appstreamcli validate"
grep -qx 'StartupWMClass=Velunor' "$stage/share/applications/$app_id.desktop" || fail "StartupWMClass is not the window's class"
grep -qx "ExecStart=/usr/bin/velunor-site --data-dir /var/lib/velunor-site --listen 127.0.0.1:8080" \
  "$stage/lib/systemd/system/velunor-site.service" || fail "the unit does not name the installed program"
for man in velunor velunor-site; do
  MANWIDTH=100 man --warnings -l "$stage/share/man/man1/$man.1.gz" 2>&1 >/dev/null | grep . && fail "man $man has warnings"
done

# The packages, installed by dpkg into a root that has nothing else.
cpack -G DEB -B "$scratch/packages" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack: $(tail -5 "$scratch/cpack.log")"
debs=("$scratch/packages"/velunor_*.deb "$scratch/packages"/velunor-site_*.deb)
[[ -s "${debs[0]}" && -s "${debs[1]}" ]] || fail "make package built no .deb"
dpkg-deb -f "${debs[0]}" Depends | grep -qw libcurl4 || fail "velunor does not depend on libcurl4"
# Every dependency is a package this Debian knows and has: the check installs nothing.
dpkg --dry-run -i "${debs[@]}" >/dev/null || fail "the packages' dependencies cannot be met here"

target="$scratch/root"
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
touch "$target/var/lib/dpkg/status" "$target/var/lib/dpkg/available"
dpkg --root="$target" --force-depends --force-script-chrootless -i "${debs[@]}" >/dev/null 2>"$scratch/dpkg.err" ||
  fail "dpkg -i into the test root: $(cat "$scratch/dpkg.err")"
[[ "$("$target/usr/bin/velunor" --version)" == "velunor 0.2.18" ]] || fail "the packaged velunor does not start"
[[ "$(dpkg --root="$target" -L velunor | grep -c "/$app_id")" -ge 10 ]] || fail "the package lacks the desktop files"
# Checked where the system would load it from, with the program it names found in the test root.
sed "s|=/usr/bin/|=$target/usr/bin/|" "$target/usr/lib/systemd/system/velunor-site.service" >"$scratch/velunor-site.service"
MANPATH="$target/usr/share/man" systemd-analyze verify "$scratch/velunor-site.service" || fail "systemd-analyze verify"
echo "install: ok"
