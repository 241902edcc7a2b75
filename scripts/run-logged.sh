# Sourced by the scripts whose steps run for minutes (building Qt for Windows, making the wine
# prefix): such a step writes its output into a log file and says every 30 seconds how far
# it has come, so that a long step never looks like a hang and its thousand lines do not
# bury everything else.

# run_logged WHAT LOG COMMAND...: runs COMMAND with its output (standard output and error)
# into the file LOG. Meanwhile, every 30 seconds, a line on standard error names WHAT, the
# seconds so far and, where COMMAND is a ninja build, ninja's last step counter ([N/M]).
# When COMMAND fails, what it wrote from ninja's first "FAILED:" line on (the failed step
# and the compiler's errors), or else its last 40 lines, follow on standard error; the
# status is COMMAND's.
run_logged() {
  local what=$1 log=$2 begun=$SECONDS pid status=0 step
  local next=$((SECONDS + 30))
  shift 2
  "$@" >"$log" 2>&1 </dev/null &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if ((SECONDS >= next)); then
      step=$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" | tail -n 1 || true)
      echo "$what: ${step:+step ${step:1:-1}, }$((SECONDS - begun)) s" >&2
      next=$((SECONDS + 30))
    fi
  done
  wait "$pid" || status=$?
  if ((status != 0)); then
    if grep -q '^FAILED: ' "$log"; then
      sed -n '/^FAILED: /,$p' "$log" | head -n 200 >&2
    else
      tail -n 40 "$log" >&2
    fi
    echo "$what failed (status $status); its whole output is in $log" >&2
  fi
  return "$status"
}
