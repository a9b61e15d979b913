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
