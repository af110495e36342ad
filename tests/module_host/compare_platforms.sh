#!/usr/bin/env bash
# The Windows module against this tree's: the PE facts of the DLL, then the
# module host run natively and, built for Windows, under wine, on the same
# clips; their outputs must be equal byte for byte.
#   compare_platforms.sh HOST MODULE WORK_DIR RUN_UNDER_WINE CMAKE PE_CHECK OBJDUMP WIN32_DIR
#   compare_platforms.sh HOST MODULE WORK_DIR RUN_UNDER_WINE --missing WHAT
# Exit status 77 (skipped) when a tool is missing, unless
# CADENZO_REQUIRE_WIN32_COMPARISON=1 (as on CI) makes that a failure.
set -uo pipefail
if [ $# -lt 6 ]; then
  echo "usage: compare_platforms.sh HOST MODULE WORK_DIR RUN_UNDER_WINE (CMAKE PE_CHECK OBJDUMP WIN32_DIR | --missing WHAT)" >&2
  exit 2
fi
host=$1 module=$2 work=$3 run_under_wine=$4
shift 4

skip() {
  if [ "${CADENZO_REQUIRE_WIN32_COMPARISON:-0}" = 1 ]; then
    echo "error: $1, and CADENZO_REQUIRE_WIN32_COMPARISON=1 asks for the comparison"
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}
fail() {
  echo "error: $1"
  exit 1
}

if [ "$1" = --missing ]; then
  skip "no $2 on this machine, so the Windows module is not built and not compared"
fi
cmake=$1 pe_check=$2 objdump=$3 win32=$4
win_module=$win32/cadenzo.kvx
win_host=$win32/cadenzo_module_host.exe
for file in "$win_module" "$win_host"; do
  [ -f "$file" ] || fail "$file is missing: the cadenzo_win32 target of this tree builds it"
done

"$cmake" -DMODULE="$win_module" -DOBJDUMP="$objdump" -P "$pe_check" || fail "$win_module is not the DLL the editor loads"

native_out=$work/module_host_native.txt
wine_out=$work/module_host_wine.txt
"$host" "$module" "$native_out" || fail "the native host failed on $module"

start_ms=$(($(date +%s%N) / 1000000))
status=0
bash "$run_under_wine" "$win32/wineprefix" "$win_host" "$win_module" "$wine_out" || status=$?
elapsed_ms=$(($(date +%s%N) / 1000000 - start_ms))
seconds=$(printf '%d.%03d' $((elapsed_ms / 1000)) $((elapsed_ms % 1000)))
[ "$status" -eq 77 ] && skip "the DLL's PE facts hold, but without wine the outputs are not compared"
[ "$status" -eq 0 ] || fail "the Windows host failed under wine (exit status $status)"

frames=$(grep -c ' frame ' "$native_out")
saves=$(grep -c ' keep ' "$native_out")
if ! cmp -s "$native_out" "$wine_out"; then
  echo "the outputs differ: $native_out (native) and $wine_out (wine); first differences:"
  diff "$native_out" "$wine_out" | head -n 20
  fail "$(diff "$native_out" "$wine_out" | grep -c '^<') of $(wc -l <"$native_out") lines differ"
fi
echo "equal: $(wc -l <"$native_out") lines, $frames frame checksums and $saves saves; the wine run took ${seconds} s"
