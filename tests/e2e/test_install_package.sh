#!/usr/bin/env bash
# The program as a desktop application: what `cmake --install` puts under a
# prefix (both programs, the desktop entry, the AppStream metainfo, the icons
# in the hicolor theme, both manual pages, the copyright file and changelog),
# checked with the desktop's own validators and man, and removed again with
# the list it leaves (as the README says); and the Debian package CPack makes
# of it: its contents, its dependencies as dpkg-shlibdeps found them, lintian
# without an error or a warning, and its programs started from the unpacked
# package.
#
# Usage: test_install_package.sh KASTELMO KASTELMO_CONVERT
set -euo pipefail

python=/usr/bin/python3
id=org.example.kastelmo
work=$(mktemp -d)
app_pid=""
manifest=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  # The build tree's install list is the user's (README: uninstalling): put it back as it was.
  if [ -n "$manifest" ]; then
    if [ -f "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The build tree the programs come from.
build=$(dirname "$(realpath "$1")")
while [ ! -f "$build/CPackConfig.cmake" ]; do
  [ "$build" != / ] || fail "no build tree with CPackConfig.cmake above $1"
  build=$(dirname "$build")
done

# 1. cmake --install (it and cpack write the build tree's install_manifest.txt anew).
manifest=$build/install_manifest.txt
[ ! -f "$manifest" ] || cp -p "$manifest" "$work/manifest.saved"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || fail "cmake --install failed"
for f in bin/kastelmo bin/kastelmo-convert share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/16x16/apps/$id.png share/icons/hicolor/32x32/apps/$id.png \
  share/icons/hicolor/scalable/apps/$id.svg share/man/man1/kastelmo-convert.1.gz share/man/man1/kastelmo.1.gz \
  share/doc/kastelmo/copyright share/doc/kastelmo/changelog.gz; do
  [ -f "$work/prefix/$f" ] || fail "not installed: $f"
done
[ -x "$work/prefix/bin/kastelmo" ] || fail "bin/kastelmo is not executable"

desktop-file-validate "$work/prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$work/prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
entry=$work/prefix/share/applications/$id.desktop
grep -qx "Exec=kastelmo" "$entry" || fail "the desktop entry does not start kastelmo"
grep -qx "Icon=$id" "$entry" || fail "the desktop entry does not name the installed icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$work/prefix/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo does not point at the desktop entry"
grep -q '<release version="1.0.3.16"' "$work/prefix/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo's release is not the file version"

# The manual pages, as man shows them in a UTF-8 terminal of 80 columns
# (where groff would make typographic quotes and hyphens of plain ones), with
# no warning from man or groff.
show_man() {
  LANG=C.UTF-8 LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>"$work/man.err" | col -bx >"$2" ||
    fail "man -l $1 failed"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man warns about $(basename "$1")"; }
}

# kastelmo-convert's page: made from --help and --version, so it names the
# program, its version and every option; the help's exit statuses are a
# section of their own, and its examples come out line for line as the help
# writes them (set without filling, so each can be copied).
convert=$work/prefix/bin/kastelmo-convert
show_man "$work/prefix/share/man/man1/kastelmo-convert.1.gz" "$work/man.txt"
grep -q '^NAME' "$work/man.txt" && grep -q 'kastelmo-convert - convert Windows bitmaps (BMP) into JPEG files' "$work/man.txt" ||
  fail "the manual page's NAME"
grep -q '^SYNOPSIS' "$work/man.txt" || fail "the manual page has no SYNOPSIS"
grep -q 'kastelmo-convert \[OPTIONS\] -o DIR --files-from LIST' "$work/man.txt" || fail "the manual page lacks a form"
for option in --quality --reduce --grayscale --output-dir --files-from --no-clobber --jobs --json --progress --info \
  --help --version; do
  grep -q -- "$option" "$work/man.txt" || fail "the manual page does not tell $option"
done
grep -q 'Kastelmo 1.03' "$work/man.txt" || fail "the manual page does not carry the product version"
sections=$(grep -E '^[A-Z][A-Z ]+$' "$work/man.txt" | tr '\n' ',')
[ "$sections" = "NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,EXAMPLES,SEE ALSO," ] ||
  fail "the manual page's sections: $sections"
grep -q 'Exit status:' "$work/man.txt" && fail "the exit statuses are still a paragraph of the options"
grep -Eq '^ +2 +a usage error: nothing was converted$' "$work/man.txt" || fail "EXIT STATUS lacks status 2"
"$convert" --help | awk '$0 == "Examples:" { on = 1; next } on && $0 == "" { exit } on { sub(/^  /, ""); print }' \
  >"$work/examples"
[ "$(wc -l <"$work/examples")" -ge 5 ] || fail "the help has no examples to compare: $(cat "$work/examples")"
grep -q -- "-print0 | kastelmo-convert -0 --files-from -" "$work/examples" || fail "the help lost its find example"
sed -n '/^EXAMPLES$/,/^SEE ALSO$/s/^       //p' "$work/man.txt" | grep -v '^$' >"$work/man-examples"
diff -u "$work/examples" "$work/man-examples" >&2 || fail "the examples do not come out of man as the help writes them"
grep -qx '       kastelmo(1), cjpeg(1), parallel(1)' "$work/man.txt" || fail "SEE ALSO"

# kastelmo's page: what the window does, dropping files on it, the command
# line beside it, its environment and files.
show_man "$work/prefix/share/man/man1/kastelmo.1.gz" "$work/man-kastelmo.txt"
grep -q '^       kastelmo - convert Windows bitmaps (BMP) into JPEG files in a window$' "$work/man-kastelmo.txt" ||
  fail "kastelmo's page: NAME"
sections=$(grep -E '^[A-Z][A-Z ]+$' "$work/man-kastelmo.txt" | tr '\n' ',')
[ "$sections" = "NAME,SYNOPSIS,DESCRIPTION,ENVIRONMENT,SIGNALS,EXIT STATUS,FILES,SEE ALSO," ] ||
  fail "kastelmo's page's sections: $sections"
for told in '^   Drag and drop$' '^       QT_FONT_DPI$' '^       DISPLAY, WAYLAND_DISPLAY$' "/share/applications/$id.desktop\$" \
  '^       kastelmo-convert(1), cjpeg(1)$' '^Kastelmo 1.03 '; do
  grep -q -- "$told" "$work/man-kastelmo.txt" || fail "kastelmo's page does not tell $told"
done

# What cmake --install put in place goes away with the list it leaves (README).
xargs -d '\n' rm -f -- <"$manifest"
left=$(find "$work/prefix" -type f -o -type l)
[ -z "$left" ] || fail "removing the files of install_manifest.txt left: $left"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || fail "cmake --install failed again"

# The icons: 16×16 and 32×32, a palette of 16 entries at most.
"$python" - "$work/prefix/share/icons/hicolor" "$id" <<'PY' || fail "icon check"
import sys
from PIL import Image
root, name = sys.argv[1:]
for size in (16, 32):
    im = Image.open(f"{root}/{size}x{size}/apps/{name}.png")
    assert im.size == (size, size), (size, im.size)
    assert im.mode == "P", im.mode
    assert len(im.getpalette()) // 3 <= 16, len(im.getpalette()) // 3
    assert len(set(im.getdata())) > 4, "hardly a picture"
PY

# 2. The Debian package.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/package/kastelmo_1.0.3.16_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no kastelmo_1.0.3.16 package was made"
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for f in ./usr/bin/kastelmo ./usr/bin/kastelmo-convert ./usr/share/applications/$id.desktop \
  ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/32x32/apps/$id.png \
  ./usr/share/man/man1/kastelmo-convert.1.gz ./usr/share/man/man1/kastelmo.1.gz ./usr/share/doc/kastelmo/copyright \
  ./usr/share/doc/kastelmo/changelog.gz; do
  grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done
[ "$(dpkg-deb -f "$deb" Package)" = kastelmo ] || fail "package name"
# Debian's policy and lintian's checks (the changelog of a native package is
# changelog.gz); what lintian only notes (I:) is printed, not failed on.
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log"
  fail "lintian"
}
grep -v 'root privileges' "$work/lintian.log" || true
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.3.16 ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for d in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libstdc++6 fonts-ipafont-gothic qt6-translations-l10n; do
  case ", $depends," in
    *", $d "* | *", $d,"*) ;;
    *) fail "the package does not depend on $d" ;;
  esac
done

# 3. The packaged programs run: unpacked, not installed on this machine.
dpkg-deb -x "$deb" "$work/root"
[ "$(zcat "$work/root/usr/share/doc/kastelmo/changelog.gz" | head -1)" = "kastelmo (1.0.3.16) unstable; urgency=medium" ] ||
  fail "the changelog's latest entry is not the package's version"
"$python" - "$work/small.bmp" <<'PY'
import sys
from PIL import Image
Image.new("RGB", (8, 4), (10, 20, 30)).save(sys.argv[1])
PY
info=$("$work/root/usr/bin/kastelmo-convert" --info "$work/small.bmp")
[ "$info" = "24 ビットのビットマップファイルです(0KB)" ] || fail "the packaged kastelmo-convert says: $info"
version=$("$work/root/usr/bin/kastelmo-convert" --version)
[ "$version" = "kastelmo-convert (Kastelmo) 1.03" ] || fail "the packaged kastelmo-convert --version says: $version"
[ "$(dpkg-deb -f "$deb" Suggests)" = parallel ] || fail "the package does not suggest parallel"
QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/kastelmo" >"$work/kastelmo.log" 2>&1 &
app_pid=$!
sleep 2
kill -0 "$app_pid" 2>/dev/null || { cat "$work/kastelmo.log"; fail "the packaged kastelmo did not keep running"; }
echo "PASS"
