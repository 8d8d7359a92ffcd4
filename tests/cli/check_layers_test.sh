#!/usr/bin/env bash
# The layering check on a small source tree: it must name exactly the includes
# that reach up, and pass the tree once they are gone.
# Usage: check_layers_test.sh PATH/TO/scripts/check-layers
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

put() {  # put FILE LINE...
  mkdir -p "$(dirname "$work/src/$1")"
  local file=$1
  shift
  printf '%s\n' "$@" >"$work/src/$file"
}
put base/a.h '#pragma once'
put frame/game.h '#pragma once'
put net/packet.h '#pragma once'
put track/terrain.h '#pragma once' '#include "base/a.h"'
put ui/menu.h '#pragma once'
# Allowed: below, own group, a system header that shares a layer's name.
put race/rules.cpp '#include "race/rules.h"' '#include "net/packet.h"' '#include "track/terrain.h"'
put sim/bike.cpp '#include <net/if.h>' '#include "track/terrain.h"' '  #  include "frame/game.h"'
put render/gl/draw.cpp '#include "ui/menu.h"' '#include <frame/game.h>'
put extra/x.cpp '#include "base/a.h"'
# The game stands on the middle group and under the renderer.
put game/tick.cpp '#include "race/rules.h"' '#include "render/scene.h"'
put render/scene.h '#pragma once' '#include "game/game.h"'
put game/game.h '#pragma once'
# Folders of one group may include each other, but not both ways round.
put robot/lines.h '#pragma once'
put robot/lines.cpp '#include "race/rules.h"' '#include "robot/lines.h"'
put race/laps.cpp '#include "robot/lines.h"'

expected='src/extra/: the folder is not in the layer order (scripts/check-layers)
src/game/tick.cpp:2: includes "render/scene.h": render is above game
src/render/gl/draw.cpp:2: includes "frame/game.h": frame is above render
src/sim/bike.cpp:3: includes "frame/game.h": frame is above sim
src/race/ and src/robot/ include each other (a loop in their group): src/race/laps.cpp:1, src/robot/lines.cpp:1'
out=$("$check" "$work/src")
code=$?
[ "$code" = 1 ] || { echo "FAIL exit code $code for a tree with upward includes, wanted 1"; fail=1; }
got=$(grep -E '^src/' <<<"$out")
if [ "$got" != "$expected" ]; then
  printf 'FAIL reported\n%s\nwanted\n%s\n' "$got" "$expected"
  fail=1
fi

rm -r "$work/src/extra"
put sim/bike.cpp '#include <net/if.h>' '#include "track/terrain.h"'
put render/gl/draw.cpp '#include "ui/menu.h"'
put game/tick.cpp '#include "race/rules.h"'
put race/laps.cpp '#include "race/rules.h"'
out=$("$check" "$work/src")
code=$?
[ "$code" = 0 ] && [ -z "$out" ] || { echo "FAIL a layered tree gave exit code $code and: $out"; fail=1; }
exit $fail
