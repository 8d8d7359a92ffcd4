#!/usr/bin/env bash
# The game library, dwtool's headless commands and the race server stand
# without the client: no object of theirs defines or calls an SDL_ or GL
# (gl...) function.
# Usage: game_library_symbols.sh LIBRARY.a...
set -u
fail=0
for lib in "$@"; do
  found=$(nm -P "$lib" 2>/dev/null | awk '$2 ~ /^[UTtWw]$/ && ($1 ~ /^SDL_/ || $1 ~ /^gl[A-Z]/) { print $1 }' | sort -u)
  if [ -n "$found" ]; then
    echo "FAIL $(basename "$lib") names client symbols:"
    echo "$found" | head -20
    fail=1
  fi
done
exit $fail
