# Sourced by the scripts: `step WHAT COMMAND...` prints WHAT on one line and
# runs COMMAND with its output going to the log; if it fails, prints the
# log's last lines and where the whole log is, and ends the script.
#
# The first script started names the log, build-logs/<its name>.log (emptied
# at its start); the scripts it runs add to the same log.
if [ -z "${LINTARO_LOG:-}" ]; then
  LINTARO_LOG="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-logs/$(basename "$0").log"
  mkdir -p "$(dirname "$LINTARO_LOG")"
  : >"$LINTARO_LOG"
  export LINTARO_LOG
fi

step() {
  local what=$1
  shift
  echo "$what"
  printf '\n== %s\n' "$what" >>"$LINTARO_LOG"
  "$@" >>"$LINTARO_LOG" 2>&1 && return
  tail -n 20 "$LINTARO_LOG" >&2
  echo "Failed: $what. The whole log: $LINTARO_LOG" >&2
  exit 1
}

# `run_ctest WHAT BUILD_DIR [CTEST_ARGS...]` runs the tests of BUILD_DIR with
# their output in the log, prints one line "WHAT: N passed, M failed[, K
# skipped]", and adds the counts to the run's totals (print_totals). A
# failing test does not end the script: every leg runs, and the totals say.
run_ctest() {
  local what=$1 dir=$2
  shift 2
  local junit
  junit=$(mktemp)
  printf '\n== %s\n' "$what" >>"$LINTARO_LOG"
  ctest --test-dir "$dir" --output-on-failure --output-junit "$junit" "$@" >>"$LINTARO_LOG" 2>&1 || true
  count_junit "$what" "$junit"
  rm -f "$junit"
}

# `count_junit WHAT FILE` prints and adds the counts of a JUnit report.
count_junit() {
  local counts
  counts=$(python3 - "$2" <<'PY'
import sys, xml.etree.ElementTree as et
try:
    cases = et.parse(sys.argv[1]).getroot().iter("testcase")
except Exception:
    print("0 1 0"); sys.exit()
passed = failed = skipped = 0
for case in cases:
    status = case.get("status", "")
    if case.find("failure") is not None or case.find("error") is not None or status == "fail":
        failed += 1
    elif case.find("skipped") is not None or status in ("notrun", "disabled"):
        skipped += 1
    else:
        passed += 1
print(passed, failed, skipped)
PY
)
  add_totals "$1" $counts
}

# `add_totals WHAT PASSED FAILED SKIPPED` prints one line and adds to the totals.
add_totals() {
  local what=$1 passed=$2 failed=$3 skipped=$4
  local line="$what: $passed passed, $failed failed"
  ((skipped == 0)) || line+=", $skipped skipped"
  echo "$line"
  : "${LINTARO_TOTALS:=$(mktemp)}"
  export LINTARO_TOTALS
  echo "$passed $failed $skipped" >>"$LINTARO_TOTALS"
}

# `check WHAT COMMAND...` runs COMMAND as one test (output to the log) and
# counts it.
check() {
  local what=$1
  shift
  printf '\n== %s\n' "$what" >>"$LINTARO_LOG"
  if "$@" >>"$LINTARO_LOG" 2>&1; then
    add_totals "$what" 1 0 0
  else
    add_totals "$what" 0 1 0
    tail -n 20 "$LINTARO_LOG" >&2
  fi
}

# Prints "N passed, M failed[, K skipped]" over every count added, and
# gives 1 when any failed.
print_totals() {
  local passed=0 failed=0 skipped=0 p f s
  while read -r p f s; do
    passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
  done <"${LINTARO_TOTALS:-/dev/null}"
  local line="$passed passed, $failed failed"
  ((skipped == 0)) || line+=", $skipped skipped"
  echo "$line"
  ((failed == 0))
}
