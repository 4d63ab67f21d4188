#!/usr/bin/env bash
# The Debian package of the built tree: its desktop entry validates and registers the deep-link
# schemes, it holds exactly the program, the entry, the icons, the copyright and the changelog
# (no test program, nothing of the build), its dependencies name the libraries the program links
# and the tools it runs, and lintian finds no error in it.
# Usage: package_contents_test.sh BUILD_DIR IDENTIFIER
set -uo pipefail
id="$2"
deb="$(BUILD_DIR="$1" "$(dirname "$0")/../../scripts/package" | tail -n 1)" || { echo "FAIL: scripts/package"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work="$(mktemp -d /tmp/pexalo-package-test.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Files, with their modes and owners.
dpkg-deb -c "$deb" >"$work/listing" || { echo "FAIL: dpkg-deb cannot read $deb"; exit 1; }
awk '$1 !~ /^d/ {print $6}' "$work/listing" | sort >"$work/files"
sort >"$work/expected" <<LIST
./usr/bin/pexalo
./usr/share/applications/$id.desktop
./usr/share/doc/pexalo/changelog.gz
./usr/share/doc/pexalo/copyright
./usr/share/icons/hicolor/16x16/apps/$id.png
./usr/share/icons/hicolor/22x22/apps/$id.png
./usr/share/icons/hicolor/24x24/apps/$id.png
./usr/share/icons/hicolor/32x32/apps/$id.png
./usr/share/icons/hicolor/48x48/apps/$id.png
./usr/share/icons/hicolor/64x64/apps/$id.png
./usr/share/icons/hicolor/128x128/apps/$id.png
./usr/share/icons/hicolor/256x256/apps/$id.png
./usr/share/icons/hicolor/512x512/apps/$id.png
LIST
if ! diff -u "$work/expected" "$work/files"; then fail "the package holds other files than expected"; fi
if ! grep -qE '^-rwxr-xr-x root/root .* \./usr/bin/pexalo$' "$work/listing"; then
  fail "usr/bin/pexalo is not an executable owned by root: $(grep usr/bin/pexalo "$work/listing")"
fi
if awk '$1 !~ /^d/ && $6 != "./usr/bin/pexalo" && $1 != "-rw-r--r--" {bad=1} END {exit !bad}' "$work/listing"; then
  fail "data files are not 0644: $(awk '$1 !~ /^d/ && $1 != "-rw-r--r--"' "$work/listing")"
fi

dpkg-deb -x "$deb" "$work/root"
# The program is stripped, and each icon is a PNG of the size its folder names.
file "$work/root/usr/bin/pexalo" | grep -q ', stripped' || fail "the program is not stripped"
for png in "$work"/root/usr/share/icons/hicolor/*/apps/"$id".png; do
  size="$(basename "$(dirname "$(dirname "$png")")")"
  file "$png" | grep -q "PNG image data, ${size/x/ x }, 8-bit/color RGBA" || fail "$png: $(file -b "$png")"
done

# The desktop entry.
entry="$work/root/usr/share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = "pexalo %u" ] || fail "Exec is '$(key Exec)'"
[ "$(key MimeType)" = "x-scheme-handler/pexalo;x-scheme-handler/$id;" ] || fail "MimeType is '$(key MimeType)'"
[ "$(key StartupWMClass)" = "$id" ] || fail "StartupWMClass is '$(key StartupWMClass)'"
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)'"
[ -n "$(key Categories)" ] || fail "no Categories"

# Dependencies: the linked libraries (from dpkg-shlibdeps) and what the program runs or loads.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
names="$(tr ',' '\n' <<<"$depends" | sed -E 's/^ +//; s/ .*//')"
for p in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libkeybinder-3.0-0 libpulse0 \
  libcurl4 libsodium23 xdg-utils maim at-spi2-core gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
  gstreamer1.0-libav; do
  grep -qx "$p" <<<"$names" || fail "Depends does not name $p"
done
[ "$(dpkg-deb -f "$deb" Package)" = pexalo ] || fail "the package is not named pexalo"

# lintian: no errors (warnings and notes are printed for the reader).
lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1
cat "$work/lintian"
if grep -q '^E: ' "$work/lintian"; then fail "lintian reports errors"; fi

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
