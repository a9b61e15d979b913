# Sourced by the scripts that run Lintaro's Windows programs under Wine.

# `use_wine_prefix DIR`: Wine runs in the prefix DIR, quietly, and a crash
# ends at once instead of waiting in Wine's debugger.
use_wine_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
}

# `new_wine_prefix`: the prefix starts empty (a server still running for the
# last run's prefix goes with it), and its wineserver starts first and stays
# until the script ends: without it, every $(wine ...) would wait on Wine's
# helper processes.
new_wine_prefix() {
  [ ! -d "$WINEPREFIX" ] || wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
}
