# xvfb.sh : sourced by the scripts that need a private X server of their own.
#   xvfb_start WxHxD [ERRFILE]  starts Xvfb on a free display number (told through -displayfd),
#                               without TCP and without server resets; sets XVFB_PID and
#                               XVFB_DISPLAY (":N"), or returns 1 with Xvfb's own messages shown
#   xvfb_stop                   ends the server started last, by its process id, and waits for it
XVFB_PID=
XVFB_DISPLAY=

xvfb_start() {
  local screen=$1 errors=${2:-/dev/null} fifo number
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/orvex-xvfb-XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$screen" 3>"$fifo" 2>"$errors" &
  XVFB_PID=$!
  if ! read -r -t 30 number <"$fifo"; then
    rm -f "$fifo"
    echo "Xvfb did not start" >&2
    [ "$errors" = /dev/null ] || cat "$errors" >&2
    xvfb_stop
    return 1
  fi
  rm -f "$fifo"
  XVFB_DISPLAY=:$number
}

xvfb_stop() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
    XVFB_DISPLAY=
  fi
}
