#!/usr/bin/env bash
# Test of the include check: it must pass a tree that keeps the layer order
# and fail, naming the line, on a tree with an include that goes up a layer.
set -euo pipefail
check="$1"
tmp="$(mktemp -d)"
trap "rm -rf \"$tmp\"" EXIT

put() { mkdir -p "$(dirname "$tmp/$1")"; printf '%s\n' "${@:2}" > "$tmp/$1"; }
fail() { echo "FAILED: $*"; exit 1; }

# Downward and same-layer includes, system headers, generated headers.
put src/platform/rt/rt.h '#pragma once' '#include <string>'
put src/core/table.h '#pragma once' '#include "platform/rt/rt.h"'
put src/network/bus.cpp '#include "network/bus.h"' '#include "core/table.h"' '#include "kelvora_version.h"'
put src/steady/pf.cpp '  #  include "network/bus.h"' '#include "numerics/lu.h"'
put src/gui/frame.cpp '#include "shell/menu.h"' '#include "steady/pf.h"' '#include <QWidget>'
out="$("$check" "$tmp/src" 2>/dev/null)" || fail "a tree in layer order was refused: $out"

# One include up a layer: network may not include files.
put src/network/area.cpp '#include "network/area.h"' '' '#include "files/sav.h"'
if out="$("$check" "$tmp/src" 2>/dev/null)"; then fail "an include of a higher layer passed"; fi
[[ "$out" == "network/area.cpp:3: network includes files/sav.h of the higher layer files" ]] ||
  fail "unexpected report: $out"
rm "$tmp/src/network/area.cpp"

# The bottom layer may include nothing of the others, even in a header.
put src/platform/ui/dialog.h '#include "core/run_flags.h"'
if out="$("$check" "$tmp/src" 2>/dev/null)"; then fail "platform including core passed"; fi
[[ "$out" == *"platform/ui/dialog.h:1: platform includes core/run_flags.h"* ]] || fail "unexpected report: $out"
rm "$tmp/src/platform/ui/dialog.h"

# No exception is left: the bus edits of network may not reach the case
# services of files, and files may include the user tables of reports.
put src/network/busedit.cpp '#include "files/case_network.h"'
if "$check" "$tmp/src" > /dev/null 2>&1; then fail "network/busedit.cpp including files passed"; fi
rm "$tmp/src/network/busedit.cpp"
put src/files/sav_udx.cpp '#include "reports/udt.h"'
out="$("$check" "$tmp/src" 2>/dev/null)" || fail "files including reports was refused: $out"

# Within platform/ its folders keep their own order: threads may include
# ui, ui may not include threads; a folder outside the order is named.
put src/platform/threads/threads.cpp '#include "platform/ui/gui_thread.h"' '#include "platform/rt/rt.h"'
out="$("$check" "$tmp/src" 2>/dev/null)" || fail "threads including ui was refused: $out"
put src/platform/ui/dialog.cpp '#include "platform/ui/dialog.h"' '#include "platform/threads/run_flags.h"'
if out="$("$check" "$tmp/src" 2>/dev/null)"; then fail "platform/ui including platform/threads passed"; fi
[[ "$out" == "platform/ui/dialog.cpp:2: platform/ui includes platform/threads/run_flags.h of the higher platform folder threads" ]] ||
  fail "unexpected report: $out"
rm "$tmp/src/platform/ui/dialog.cpp"
put src/platform/extra/x.cpp '#include "platform/rt/rt.h"'
if out="$("$check" "$tmp/src" 2>/dev/null)"; then fail "a platform folder outside the order passed"; fi
[[ "$out" == *"platform/extra"*"not in the platform order"* ]] || fail "unexpected report: $out"
rm "$tmp/src/platform/extra/x.cpp"

echo "include check test passed"
