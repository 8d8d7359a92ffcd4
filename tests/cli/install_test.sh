#!/usr/bin/env bash
# Installs the build into a temporary folder as a package would (prefix
# /usr under DESTDIR) and runs the installed programs from there: the game
# with an empty home folder, started from "/" as a desktop launcher starts
# it, races on the offscreen driver in --warp until it is asked to quit;
# dwtool describes the default course; the race server starts on it. Nothing may be written into the
# installation, and everything the game writes lands in the home folder.
# Usage: install_test.sh BUILD_FOLDER
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dest=$work/dest
home=$work/home
mkdir -p "$home"
fail=0
say() { echo "FAIL $*"; fail=1; }

DESTDIR=$dest cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 || { cat "$work/install.log"; say "cmake --install"; exit 1; }
prefix=$dest/usr
for f in bin/dirtwake bin/dwtool bin/dwserver share/dirtwake/rabbithill/terrain.hf share/dirtwake/font.png \
         share/applications/net.dirtwake.Dirtwake.desktop share/metainfo/net.dirtwake.Dirtwake.metainfo.xml \
         share/icons/hicolor/256x256/apps/net.dirtwake.Dirtwake.png share/icons/hicolor/16x16/apps/net.dirtwake.Dirtwake.png \
         share/mime/packages/net.dirtwake.Dirtwake.xml share/man/man6/dirtwake.6.gz share/man/man1/dwtool.1.gz \
         share/man/man6/dwserver.6.gz; do
  [ -e "$prefix/$f" ] || say "the installation has no $f"
done
[ -e "$prefix/share/dirtwake/dirtwake" ] && say "the program was installed among the data"

# What the installation holds before the programs run.
snapshot() { (cd "$dest" && find . -printf '%p %s %T@\n' | sort); }
before=$(snapshot)

# The game from "/", no DW_HOME, a fresh home folder; asked to quit (as the
# window manager's close does) once it has raced for a while.
(cd / && exec env -u DW_HOME XDG_DATA_HOME="$home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
   "$prefix/bin/dirtwake" --warp >"$work/game.out" 2>&1) &
game=$!
for i in $(seq 1 120); do
  sleep 0.5
  grep -q "Max loading delay" "$home/Dirtwake/lastlog.txt" 2>/dev/null && break
  kill -0 $game 2>/dev/null || break
done
sleep 3
kill -TERM $game 2>/dev/null
code=0
wait $game || code=$?
[ "$code" = 0 ] || { cat "$work/game.out"; say "the installed game exited with $code"; }
log=$home/Dirtwake/lastlog.txt
[ -s "$log" ] || say "no log in the home folder"
grep -q "Max loading delay" "$log" 2>/dev/null || { tail -20 "$log"; say "the installed game raced no race"; }
grep -q "Can't find game data" "$log" 2>/dev/null && say "the installed game did not find its data"
[ -s "$home/Dirtwake/config" ] || say "the configuration was not written to the home folder"

out=$(cd / && env -u DW_HOME XDG_DATA_HOME="$home" "$prefix/bin/dwtool" track info rabbithill 2>&1) ||
  { echo "$out"; say "installed dwtool track info failed"; }
grep -qi "hash" <<<"$out" || { echo "$out"; say "dwtool track info printed no hash"; }

# The installed race server finds the track among the installed data.
(cd / && exec env -u DW_HOME XDG_DATA_HOME="$home" "$prefix/bin/dwserver" --port 0 --track rabbithill \
   >"$work/server.out" 2>&1) &
server=$!
for i in $(seq 1 60); do
  grep -q "listening on port" "$work/server.out" 2>/dev/null && break
  kill -0 $server 2>/dev/null || break
  sleep 0.5
done
kill -INT $server 2>/dev/null
wait $server
grep -q "listening on port" "$work/server.out" || { cat "$work/server.out"; say "the installed dwserver did not start"; }

after=$(snapshot)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") | head -20
  say "the programs wrote into the installation"
fi
exit $fail
