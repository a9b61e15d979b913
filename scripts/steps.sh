# Sourced by the scripts: `step WHAT COMMAND...` prints WHAT on one line and
# runs COMMAND with its output going to the log; if it fails, prints the
# log's last lines and where the whole log is, and ends the script.
#
# The first script started names the log, build-logs/<its name>.log; each
# run adds to it after a line naming the run, so the runs before stay; the
# scripts it runs add to the same log. Each step's line says how long it took.
# A step in a lane (start_lane) writes to the lane's own log, LINTARO_STEP_LOG,
# which joins the run's log when the lane does.
if [ -z "${LINTARO_LOG:-}" ]; then
  LINTARO_LOG="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-logs/$(basename "$0").log"
  mkdir -p "$(dirname "$LINTARO_LOG")"
  printf '\n==== %s %s, started %s\n' "$(basename "$0")" "$*" "$(date '+%Y-%m-%d %H:%M:%S')" >>"$LINTARO_LOG"
  export LINTARO_LOG
fi
: "${LINTARO_STEP_LOG:=$LINTARO_LOG}"
export LINTARO_STEP_LOG

# `took START` prints " (N s)", the seconds since START (from $SECONDS).
took() { printf ' (%d s)' $((SECONDS - $1)); }

step() {
  local what=$1 start=$SECONDS status=0
  shift
  printf '\n== %s\n' "$what" >>"$LINTARO_STEP_LOG"
  "$@" >>"$LINTARO_STEP_LOG" 2>&1 || status=$?
  echo "$what$(took "$start")"
  ((status != 0)) || return 0
  tail -n 20 "$LINTARO_STEP_LOG" >&2
  echo "Failed: $what. The whole log: $LINTARO_LOG" >&2
  exit 1
}

# `start_lane NAME COMMAND...` runs COMMAND beside what the script does next,
# its lines and its log held back; `join_lane NAME` waits for it, adds its
# log to the run's log, prints its lines and gives its exit status. So the
# lines come in the order the script joins its lanes, and the log keeps each
# step whole.
# `giving_way COMMAND...` runs COMMAND (a function too) at a lower priority
# (nice 10), so the steps beside it have the cores first.
giving_way() {
  (
    renice -n 10 -p "$BASHPID" >/dev/null
    "$@"
  )
}

# The lanes' files are kept in LINTARO_LANES, a folder made at the first
# lane, which the script removes on its way out.
start_lane() {
  local name=$1
  shift
  : "${LINTARO_LANES:=$(mktemp -d)}"
  (LINTARO_STEP_LOG="$LINTARO_LANES/$name.log" && "$@") >"$LINTARO_LANES/$name.out" 2>&1 &
  echo $! >"$LINTARO_LANES/$name.pid"
}

join_lane() {
  local name=$1 status=0
  wait "$(cat "$LINTARO_LANES/$name.pid")" || status=$?
  [ ! -f "$LINTARO_LANES/$name.log" ] || cat "$LINTARO_LANES/$name.log" >>"$LINTARO_STEP_LOG"
  cat "$LINTARO_LANES/$name.out"
  return "$status"
}

# `run_ctest WHAT BUILD_DIR [CTEST_ARGS...]` runs the tests of BUILD_DIR with
# their output in the log, prints one line "WHAT: N passed, M failed[, K
# skipped]", and adds the counts to the run's totals (print_totals). A
# failing test does not end the script: every leg runs, and the totals say.
run_ctest() {
  local what=$1 dir=$2 start=$SECONDS
  shift 2
  local junit
  junit=$(mktemp)
  printf '\n== %s\n' "$what" >>"$LINTARO_STEP_LOG"
  ctest --test-dir "$dir" --output-on-failure --output-junit "$junit" "$@" >>"$LINTARO_STEP_LOG" 2>&1 || true
  count_junit "$what" "$junit" "$start"
  rm -f "$junit"
}

# `count_junit WHAT FILE START` prints and adds the counts of a JUnit report,
# then, under the line, each skipped test with the reason it gave.
count_junit() {
  local report
  report=$(python3 - "$2" <<'PY'
import sys, xml.etree.ElementTree as et
try:
    cases = list(et.parse(sys.argv[1]).getroot().iter("testcase"))
except Exception:
    print("0 1 0"); sys.exit()
passed = failed = skipped = 0
reasons = []
for case in cases:
    status = case.get("status", "")
    if case.find("failure") is not None or case.find("error") is not None or status == "fail":
        failed += 1
    elif case.find("skipped") is not None or status in ("notrun", "disabled"):
        skipped += 1
        out = (case.findtext("system-out") or "").splitlines()
        # GoogleTest prints "FILE:LINE: Skipped", then the reason.
        reason = next((out[i + 1].strip() for i, line in enumerate(out[:-1])
                       if line.endswith(": Skipped") and out[i + 1].strip()), "no reason given")
        reasons.append("  skipped %s: %s" % (case.get("name"), reason))
    else:
        passed += 1
print(passed, failed, skipped)
print("\n".join(reasons))
PY
)
  add_totals "$1" $(head -n 1 <<<"$report") "${3:-}"
  tail -n +2 <<<"$report" | sed '/^$/d'
}

# `add_totals WHAT PASSED FAILED SKIPPED [START]` prints one line (with the
# time since START) and adds to the totals.
add_totals() {
  local what=$1 passed=$2 failed=$3 skipped=$4 start=${5:-}
  local line="$what: $passed passed, $failed failed"
  ((skipped == 0)) || line+=", $skipped skipped"
  [ -z "$start" ] || line+=$(took "$start")
  echo "$line"
  : "${LINTARO_TOTALS:=$(mktemp)}"
  export LINTARO_TOTALS
  echo "$passed $failed $skipped" >>"$LINTARO_TOTALS"
}

# `check WHAT COMMAND...` runs COMMAND as one test (output to the log) and
# counts it.
check() {
  local what=$1 start=$SECONDS
  shift
  printf '\n== %s\n' "$what" >>"$LINTARO_STEP_LOG"
  if "$@" >>"$LINTARO_STEP_LOG" 2>&1; then
    add_totals "$what" 1 0 0 "$start"
  else
    add_totals "$what" 0 1 0 "$start"
    tail -n 20 "$LINTARO_STEP_LOG" >&2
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
