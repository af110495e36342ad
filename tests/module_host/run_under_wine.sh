#!/usr/bin/env bash
# Runs the Windows module host under wine against a Windows module:
#   run_under_wine.sh PREFIX HOST.exe MODULE OUTPUT
# PREFIX is the wine prefix to use (made on first use); the host's checksums
# go to OUTPUT. Exit status: the host's, or 77 (skipped) without wine, unless
# CADENZO_REQUIRE_WIN32_COMPARISON=1 (as on CI) makes that a failure.
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: run_under_wine.sh PREFIX HOST.exe MODULE OUTPUT" >&2
  exit 2
fi
prefix=$1 host=$2 module=$3 output=$4

if ! command -v wine >/dev/null; then
  if [ "${CADENZO_REQUIRE_WIN32_COMPARISON:-0}" = 1 ]; then
    echo "error: wine is not installed, and CADENZO_REQUIRE_WIN32_COMPARISON=1 asks for the Windows host to run"
    exit 1
  fi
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
module_path=$(winepath -w "$module" 2>/dev/null) || {
  echo "error: wine cannot name $module as a Windows path (prefix $prefix)"
  exit 1
}
status=0
wine "$host" "$module_path" >"$output" </dev/null || status=$?
exit "$status"
