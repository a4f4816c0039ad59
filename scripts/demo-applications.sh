#!/usr/bin/env bash
# demo-applications.sh [BUILD_DIR] : this machine's own applications as a desktop.
#   Runs deskbake on the installed applications and icon themes (Adwaita, hicolor, pixmaps)
#   with the bundled 8-colour system.map (colour images by default), then shows the result with
#   wmhost, whose icon palette is that map, and runicons on the user's display or, when DISPLAY
#   is unset, on a private Xvfb, and saves a screenshot as BUILD_DIR/demo/applications.png.
#   Prints how long the baking took and the icons per second.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
build=$(cd "$build" && pwd)

deskbake=$build/tools/deskbake/deskbake
wmhost=$build/tools/wmhost/wmhost
runicons=$build/launcher/runicons
for f in "$deskbake" "$wmhost" "$runicons" "$build/data/icons/def_tool.info"; do
  if [ ! -e "$f" ]; then
    echo "demo-applications: $f is missing; build first (make build)" >&2
    exit 1
  fi
done

out=$build/demo
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-apps-XXXXXX")
xvfb_pid=
wm_pid=
finish() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

wait_until() {
  local tries=$(($1 * 20))
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

# The bundled 8-colour map, as the window manager's icon palette: the icons' colour images keep
# their own colours whatever it is.
map=data/system.map

# x11-apps ships its programs without desktop entries: the demo writes the few a user would,
# in a private user data directory (the system's directories stay as they are).
export XDG_DATA_HOME=$work/data
mkdir -p "$XDG_DATA_HOME/applications"
while read -r id name icon; do
  [ -x "/usr/bin/$id" ] || continue
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nIcon=%s\n' "$name" "$id" "$icon" \
    >"$XDG_DATA_HOME/applications/$id.desktop"
done <<'ENTRIES'
xcalc Calculator accessories-calculator
xclock Clock appointment-soon
xeyes Eyes face-surprise
xload Load network-transmit-receive
xman Manual help-browser
ENTRIES

icons=$work/icons
mkdir -p "$icons"
start=$(date +%s.%N)
"$deskbake" -icondir "$icons" -map "$map" -theme Adwaita -o "$work/desktop.conf" 2>"$work/deskbake.err"
end=$(date +%s.%N)
echo "demo-applications: deskbake on this machine's applications:"
sed 's/^/  /' "$work/deskbake.err"
echo "demo-applications: the configuration it wrote:"
sed 's/^/  /' "$work/desktop.conf"
baked=$(sed -n 's/.* \([0-9]*\) icons\? baked.*/\1/p' "$work/deskbake.err")
awk -v s="$start" -v e="$end" -v n="${baked:-0}" 'BEGIN {
  t = e - s; printf "demo-applications: baked %d icons in %.3f s (%.0f icons per second)\n", n, t,
  (t > 0 ? n / t : 0) }'

if [ -z "${DISPLAY:-}" ]; then
  exec 3< <(Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 800x600x24 2>"$work/xvfb.err")
  xvfb_pid=$!
  read -r -t 30 number <&3 || { echo "demo-applications: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$number
fi

count=$(grep -c '^(' "$work/desktop.conf" || true)
control=$work/control
mkfifo "$control"
"$wmhost" -icondir "$icons" -map "$map" -control "$control" \
  -- "$runicons" "$(cat "$work/desktop.conf")" >"$work/wmhost.out" 2>"$work/wmhost.err" &
wm_pid=$!
exec 4<>"$control"
all_mapped() {
  local n
  n=$(grep -c '^mapped ' "$work/wmhost.out" 2>/dev/null || true)
  [ "${n:-0}" -ge "$count" ]
}
if ! wait_until 30 all_mapped; then
  echo "demo-applications: the icons did not all appear" >&2
  cat "$work/wmhost.out" "$work/wmhost.err" >&2
  exit 1
fi
png=$out/applications.png
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$png" 2>/dev/null
echo "demo-applications: $count applications on the desktop; screenshot: $png"
echo "quit" >&4
status=0
wait "$wm_pid" || status=$?
wm_pid=
exit "$status"
