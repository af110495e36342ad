#!/usr/bin/env bash
# Runs the Windows module host under wine against a Windows module:
#   run_under_wine.sh PREFIX HOST.exe MODULE OUTPUT
# PREFIX is the wine prefix to use (made on first use); the host's checksums
# go to OUTPUT. Exit status: the host's, or 77 (skipped) without wine.
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: run_under_wine.sh PREFIX HOST.exe MODULE OUTPUT" >&2
  exit 2
fi
prefix=$1 host=$2 module=$3 output=$4

if ! command -v wine >/dev/null; then
  echo "skipped: wine is not installed (Debian: wine and wine32), so the Windows host cannot run"
  exit 77
fi

# A 32-bit prefix: the module's platform, and quicker to make than a 64-bit one.
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
# No prompts to install .NET or a browser engine into a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
if [ ! -f "$prefix/system.reg" ]; then
  echo "making the wine prefix $prefix (once)"
  wineboot --init >/dev/null 2>&1 </dev/null
fi
module_path=$(winepath -w "$module" 2>/dev/null)
status=0
wine "$host" "$module_path" >"$output" </dev/null || status=$?
exit "$status"
