#!/usr/bin/env bash
# The desktop entry and the AppStream metadata pass their validators, and
# the Debian package built from the build folder passes lintian with no
# error, depends on the shared libraries the programs link and holds the
# programs, the data, the entry and the manual pages.
# Usage: package_test.sh SOURCE_FOLDER BUILD_FOLDER
set -u
src=$1
build=$2
for tool in desktop-file-validate appstreamcli lintian dpkg-deb dpkg-shlibdeps; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup-deps installs it)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "FAIL $*"; fail=1; }

desktop-file-validate "$src/dist/net.dirtwake.Dirtwake.desktop" || say "desktop-file-validate"
appstreamcli validate --no-net "$src/dist/net.dirtwake.Dirtwake.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log"; say "appstreamcli validate"; }

(cd "$build" && cpack -G DEB -B "$work/pkg") >"$work/cpack.log" 2>&1 || { tail -30 "$work/cpack.log"; say "cpack"; exit 1; }
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { say "cpack made no .deb"; exit 1; }
info=$(dpkg-deb -I "$deb")
for lib in libsdl2 libode libpng "libopengl\|libgl"; do
  grep -q "Depends:.*$lib" <<<"$info" || { echo "$info"; say "the package does not depend on $lib"; }
done
files=$(dpkg-deb -c "$deb")
for f in ./usr/bin/dirtwake ./usr/games/dirtwake ./usr/bin/dwtool ./usr/share/dirtwake/rabbithill/terrain.hf \
         ./usr/share/applications/net.dirtwake.Dirtwake.desktop ./usr/share/man/man6/dirtwake.6.gz \
         ./usr/share/doc/dirtwake/copyright; do
  grep -q " $f\( -> .*\)\?$" <<<"$files" || say "the package has no $f"
done
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; say "lintian reports errors"; }
grep '^E:' "$work/lintian.log" && say "lintian reports errors"
exit $fail
