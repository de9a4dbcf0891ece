#!/usr/bin/env bash
# Checks that no source file includes a header of a higher layer.
#
# The folders of src/ form layers, from the bottom up:
#
#   platform      our own run time, dialogs, settings, threads
#   core          messages, status words, tables, texts, parameters
#   network       the case tables and their services
#   numerics      orderings, sparse and dense LU
#   steady        power flows and the steady-state analyses
#   dynamics      the time-domain simulation and its models
#   assessment    security regions and the distributed assessment
#   reports       user-defined variables and tables, recorded by every run,
#                 and the report tables
#   files         case readers and writers, and the case-wide edits that the
#                 conversion after a read uses (files/case_edit)
#   plots, diagram
#   services      case-wide services and run wrappers: clear all and File >
#                 New, the parameter file, the open and save dispatchers, the
#                 run wrappers, the script text
#   script        the script language
#   dialogs       the data and run dialogs
#   shell         the frame's engine side: commands, menus, processes
#   gui           the Qt forms
#   app           main
#
# The folders of platform/ are layered the same way, from the bottom up:
#
#   rt            run time: formatted text, lists, binary files, the clock
#   settings      the settings store and system queries
#   ftp           the file-transfer client
#   ui            windows, dialogs, message boxes, the GUI thread's queue
#   threads       the run slot, Stop and Pause, the run-control words
#
# A file may include its own layer and any layer below it, never one above.
# Usage: check_layers.sh [source folder]   (default: src beside this script)
# Exit status 1 and one line per offending include when the rule is broken.
set -euo pipefail

src="${1:-$(dirname "$0")/../src}"

layers=(platform core network numerics steady dynamics assessment reports files plots diagram
        services script dialogs shell gui app)

# Known upward includes still waiting for their fix, as "file:included header".
# Remove an entry together with the include it names. The build enforces the
# same order (one library per layer, each seeing only its own and lower
# folders), so the list stays empty.
exceptions=()

platform_layers=(rt settings ftp ui threads)

declare -A rank prank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
for i in "${!platform_layers[@]}"; do prank[${platform_layers[$i]}]=$i; done
declare -A allowed used
for e in "${exceptions[@]+"${exceptions[@]}"}"; do allowed[$e]=1; done

bad=0
while IFS= read -r hit; do
  rel="${hit#"$src"/}"
  rel="${rel%%:*}"
  own="${rel%%/*}"
  rest="${hit#*"$rel":}"
  line="${rest%%:*}"
  [[ -n "${rank[$own]+x}" && "$rest" =~ include[[:space:]]*\"([^\"]+)\" ]] || continue
  inc="${BASH_REMATCH[1]}"
  top="${inc%%/*}"
  [[ "$inc" == */* && -n "${rank[$top]+x}" ]] || continue
  if [[ "$own" == platform && "$top" == platform ]]; then
    # Within platform/: the same rule between its folders.
    sub_own="${rel#platform/}"; sub_own="${sub_own%%/*}"
    sub_inc="${inc#platform/}"; sub_inc="${sub_inc%%/*}"
    if [[ -z "${prank[$sub_own]+x}" || -z "${prank[$sub_inc]+x}" ]]; then
      echo "$rel:$line: platform/$sub_own or platform/$sub_inc is not in the platform order of this script"
      bad=1
    elif (( prank[$sub_inc] > prank[$sub_own] )); then
      echo "$rel:$line: platform/$sub_own includes $inc of the higher platform folder $sub_inc"
      bad=1
    fi
    continue
  fi
  if (( rank[$top] > rank[$own] )); then
    if [[ -n "${allowed[$rel:$inc]+x}" ]]; then
      used[$rel:$inc]=1
    else
      echo "$rel:$line: $own includes $inc of the higher layer $top"
      bad=1
    fi
  fi
done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" | sort -t: -k1,1 -k2,2n)

# An exception whose include is gone is only reported: take it off the list.
for e in "${exceptions[@]+"${exceptions[@]}"}"; do
  [[ -n "${used[$e]+x}" ]] || echo "note: exception no longer needed: $e" >&2
done
exit $bad
