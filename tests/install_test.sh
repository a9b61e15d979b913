#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a user and another
# C++ project get: every expected file, a valid menu entry whose program and
# icon are installed, valid AppStream metainfo that launches that entry,
# manual pages that render without warnings, a bash completion that offers
# lintaro-ini's routines and file names, and a separate project that finds,
# builds against and runs the installed toolkit.
#
#   install_test.sh BUILD_DIR CONSUMER_SOURCE GENERATOR CXX CXXFLAGS LDFLAGS BUILD_TYPE FILE...
#
# FILE... are the paths, relative to the prefix, that the install must create.
set -euo pipefail
build=$1 consumer=$2 generator=$3 cxx=$4 cxxflags=$5 ldflags=$6 build_type=$7
shift 7

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The install goes into a prefix made anew each run, which the consumer
# project, built beside it in the build directory, finds by the same path
# every run: it is configured once and built again only where what it
# builds against changed (an install keeps the files' times).
prefix=$build/install-test/prefix
consumer_build=$build/install-test/consumer
fail() { echo "install_test: $*" >&2; exit 1; }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in "$@"; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

desktop=$prefix/share/applications/lintaro.desktop
if [ -e "$desktop" ]; then
  # desktop-file-validate exits 0 on mere warnings; any output fails here.
  report=$(desktop-file-validate "$desktop" 2>&1) || true
  [ -z "$report" ] || fail "desktop-file-validate: $report"
  exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$prefix/bin/$exec_cmd" ] || fail "menu entry runs $exec_cmd, not installed in bin/"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  compgen -G "$prefix/share/icons/hicolor/*/apps/$icon.*" >/dev/null ||
    fail "menu entry's icon $icon is not in the hicolor theme"
fi

shopt -s nullglob
for page in "$prefix"/share/man/man*/*; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) ||
    fail "man cannot show $(basename "$page"): $warnings"
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

for metainfo in "$prefix"/share/metainfo/*.xml; do
  # The component id is "lintaro", as the menu entry's file name is, not a
  # reverse domain name: the project has no domain of its own to name.
  report=$(appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$metainfo" 2>&1) ||
    fail "appstreamcli validate $(basename "$metainfo"): $report"
  launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
  [ -n "$launchable" ] && [ -e "$prefix/share/applications/$launchable" ] ||
    fail "$(basename "$metainfo") launches \"$launchable\", not an installed menu entry"
done

# The completion for lintaro-ini, against the routines its --help lists.
completion=$prefix/share/bash-completion/completions/lintaro-ini
if [ -e "$completion" ]; then
  routines=$("$prefix/bin/lintaro-ini" --help | sed -n 's/^  \([A-Z][A-Za-z0-9]*\) \([A-Z-]*\).*/\1 \2/p')
  [ -n "$routines" ] || fail "found no routines in lintaro-ini --help"
  mkdir "$tmp/files" "$tmp/files/mods"
  touch "$tmp/files/rules.ini" "$tmp/files/a b.ini"
  # offered WORD...: what completing the last WORD of `lintaro-ini WORD...`
  # offers in $tmp/files, one a line, sorted.
  # The completion asks the lintaro-ini on PATH, as in a user's shell.
  offered() {
    (cd "$tmp/files" && PATH="$prefix/bin:$PATH" bash -c '
      source "$1"; shift
      func=$(complete -p lintaro-ini | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
      COMP_WORDS=(lintaro-ini "$@"); COMP_CWORD=$#
      "$func"
      ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$@")
  }
  files=$'a b.ini\nmods\nrules.ini'
  forms=$'--batch\n--dry-run\n--dump\n--existing\n--game\n--help\n--merge\n--sections\n--version\n--wait'
  all=$( (cut -d' ' -f1 <<<"$routines"; printf '%s\n' "$forms") | sort)
  # Pairs: the words typed after lintaro-ini, split by "|" (the last one is
  # being completed), and what that offers.
  cases=(
    ""               "$all"
    "--"             "$forms"
    "GetKeyI"        $'GetKeyIndex\nGetKeyIndex2'
    "--existing|GetKeyI"  $'GetKeyIndex\nGetKeyIndex2'
    "--batch|"       "$files"
    "--batch|r"      "rules.ini"
    "--sections|r"   "rules.ini"
    "--dump|"        "$files"
    "--dump|rules.ini|--f"  "--format="
    "--dump|rules.ini|--format=t"  "--format=tsv"
    "--help|"        "$(cut -d' ' -f1 <<<"$routines" | sort)"
    "GetKey|rules.ini|"  ""
  )
  # After each routine: file names when it takes a PATH first, else nothing.
  while read -r routine first; do
    expected=""
    [ "$first" != PATH ] || expected=$files
    cases+=("$routine|" "$expected")
  done <<<"$routines"
  for ((i = 0; i < ${#cases[@]}; i += 2)); do
    IFS='|' read -r -a words <<<"${cases[i]}|"
    got=$(offered "${words[@]}")
    [ "$got" = "${cases[i + 1]}" ] ||
      fail "completing \"lintaro-ini ${cases[i]//|/ }\" offers [${got//$'\n'/, }], not [${cases[i + 1]//$'\n'/, }]"
  done
fi

cmake -S "$consumer" -B "$consumer_build" -G "$generator" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE="$build_type" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$tmp/configure.log" ||
  { cat "$tmp/configure.log"; fail "the consumer project does not configure"; }
cmake --build "$consumer_build" >"$tmp/build.log" ||
  { cat "$tmp/build.log"; fail "the consumer project does not build"; }
"$consumer_build/consumer" "$tmp/game.ini"
