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

# `add_language_fonts`: the prefix gets a face with Chinese and Korean
# letters, Debian's WenQuanYi Micro Hei, standing in for the faces the
# language files name for those languages (Microsoft YaHei UI...), which
# Windows has and Wine has not.
add_language_fonts() {
  local face
  cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WINEPREFIX/drive_c/windows/Fonts/" || return
  sed -n 's/^font = //p' "$(dirname "${BASH_SOURCE[0]}")"/../app/languages/*.txt | sort -u |
    while read -r face; do
      [ "$face" = Verdana ] && continue
      timeout 60 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" \
        /d "WenQuanYi Micro Hei" /f </dev/null || return
    done
}
