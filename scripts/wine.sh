# Sourced by the scripts that run Lintaro's Windows programs under Wine.

# `use_wine_prefix DIR`: Wine runs in the prefix DIR, quietly, and a crash
# ends at once instead of waiting in Wine's debugger.
use_wine_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
}

# `start_wineserver`: the prefix's wineserver starts first (a server still
# running for it from a run before goes) and stays until the script ends:
# without it, every $(wine ...) would wait on Wine's helper processes.
start_wineserver() {
  [ ! -d "$WINEPREFIX" ] || wineserver -k >/dev/null 2>&1 || true
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
}

# `new_wine_prefix`: the prefix starts empty, and its wineserver first.
new_wine_prefix() {
  [ ! -d "$WINEPREFIX" ] || wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  start_wineserver
}

# The faces the language files name, one a line.
language_faces() {
  sed -n 's/^font = //p' "$(dirname "${BASH_SOURCE[0]}")"/../app/languages/*.txt | sort -u
}

# What a prefix made for the tests stands on: this Wine's version and the
# faces the language files name (see add_language_fonts).
wine_prefix_recipe() {
  wine --version 2>/dev/null
  language_faces
}

# `mark_wine_prefix_ready` records, once the prefix is made whole, what it
# stands on; `wine_prefix_ready` is true while that still holds, so a later
# run may keep it.
mark_wine_prefix_ready() { wine_prefix_recipe >"$WINEPREFIX/lintaro-prefix"; }
wine_prefix_ready() {
  [ -f "$WINEPREFIX/lintaro-prefix" ] && [ -f "$WINEPREFIX/system.reg" ] &&
    [ "$(cat "$WINEPREFIX/lintaro-prefix")" = "$(wine_prefix_recipe)" ]
}

# `add_language_fonts`: the prefix gets a face with Chinese and Korean
# letters, Debian's WenQuanYi Micro Hei, standing in for the faces the
# language files name for those languages (Microsoft YaHei UI...), which
# Windows has and Wine has not.
add_language_fonts() {
  local face
  cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WINEPREFIX/drive_c/windows/Fonts/" || return
  language_faces | while read -r face; do
    [ "$face" = Verdana ] && continue
    timeout 60 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" \
      /d "WenQuanYi Micro Hei" /f </dev/null || return
  done
}
