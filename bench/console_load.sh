#!/usr/bin/env bash
# How much of one core the whole console process takes, measured from
# outside: CPU seconds of the process (/proc/PID/stat) over wall seconds,
# with the real binary on Xvfb against the simulated modem.
#
#   bench/console_load.sh [BUILD_DIR]      (default: $BUILD, else build)
#   bench/console_load.sh BUILD_A BUILD_B  (both at once, ROUNDS times)
#
# On a shared machine the figures move with the other load by more than most
# changes save; two builds measured side by side, each with its own display
# and modem, see the same load. Their order alternates from round to round.
#
# Two cases, each with a fresh modem and console:
#   idle  the console as start-up leaves it: spectrum view OFF, the carrier
#         clear of the stations, the modem at its normal pace;
#   full  the 4 kHz view chosen and a station tuned in, the modem at
#         --speed SPEED (default 4.3): spectrum frames back to back, about
#         21.5 a second, with status frames, scope samples, text and polls.
#   band  as full, with the Band window open (F5) on a band feed served
#         beside the link by bench/band_feed_server.py: 16 waterfall lines a
#         second of 1946 bins, a channel with text and a call every 2 s.
#   board as full, with the Band window open and no feed: its waterfall
#         drawn from the modem's spectrum frames.
# Compare band and board with full: the same line load, the window added.
# The bytes the modem writes are counted during the measurement (strace on
# modemsim, not on the console) to show the real frame and byte rates.
#
# Environment: APP (zarnpad or kelpad), SPEED, MEASURE (seconds, default 30),
# SETTLE (seconds before measuring, default 5), CASES (default "idle full"),
# COUNT=no (no byte count), PERF_STAT=1 (the console's context switches as
# well, with perf), KEEP=1 (keep the run folders), SHOT=1 (a screenshot of
# each case at the end of its measurement, screen.png in its run folder),
# ROUNDS (side by side, default 3).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -ge 2 ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  for round in $(seq 1 "${ROUNDS:-3}"); do
    echo "round $round: load $(cut -d' ' -f1-3 /proc/loadavg)"
    if [ $((round % 2)) = 1 ]; then pair=("$1" "$2"); else pair=("$2" "$1"); fi
    "$0" "${pair[0]}" >"$out/first" 2>&1 &
    first=$!
    sleep 1  # xvfb-run picks a free display; two at the same moment may pick the same
    "$0" "${pair[1]}" >"$out/second" 2>&1 &
    second=$!
    wait "$first" "$second" || true
    for side in 0 1; do
      name=$([ $side = 0 ] && echo first || echo second)
      grep -v XDG_RUNTIME_DIR "$out/$name" | sed "s|^|[${pair[$side]}] |"
    done
  done
  exit 0
fi
build=${1:-${BUILD:-build}}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bin="$build/bin"
app=${APP:-zarnpad}
speed=${SPEED:-4.3}
measure=${MEASURE:-30}
settle=${SETTLE:-5}
cases=${CASES:-idle full}
count=${COUNT:-yes}

case "$app" in
  zarnpad)
    ini=ZARN.ini firmware=multi box_title='^zarnpad$' window_title='Modem \(ADSP21061\)'
    client_height=603 wide_view=(692 488) station=(210 469)
    ;;
  kelpad)
    ini=kelpad.ini firmware=single box_title='^kelpad$' window_title='KELPAD powered by SHARC'
    client_height=483 wide_view=(572 395) station=(210 377)
    ;;
  *)
    echo "console_load: unknown console '$app'" >&2
    exit 2
    ;;
esac

for program in "$bin/modemsim" "$bin/$app"; do
  [ -x "$program" ] || { echo "console_load: $program is missing" >&2; exit 1; }
done
for tool in xdotool strace python3; do
  command -v "$tool" >/dev/null || { echo "console_load: $tool is missing" >&2; exit 1; }
done

# Without a display, run again under a virtual one.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build"
fi

work=$(mktemp -d)
sim_pid= app_pid= trace_pid= feed_pid=
stop() {
  for pid in $trace_pid $app_pid $sim_pid $feed_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $trace_pid $app_pid $sim_pid $feed_pid; do wait "$pid" 2>/dev/null || true; done
  trace_pid= app_pid= sim_pid= feed_pid=
}
trap 'stop; [ -n "${KEEP:-}" ] && echo "console_load: runs kept in $work" >&2 || rm -rf "$work"' EXIT

wait_for() {
  local deadline=$((SECONDS + $2))
  until eval "$1" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
now() { awk '{ print $1 }' /proc/uptime; }

# The modem's end of the pseudo-terminal, as a descriptor number of modemsim.
pty_fd() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd")" = /dev/ptmx ] && { basename "$fd"; return 0; }
  done
  return 1
}

# Reads strace's hex dumps of the modem's writes and walks them as the
# console's dispatcher does; prints frames and bytes per second.
count_stream() {
  python3 - "$1" "$2" <<'EOF'
import re, sys
path, seconds = sys.argv[1], float(sys.argv[2])
data = bytearray()
for line in open(path, errors="replace"):
    # " | 00010  32 32 33 32 32 32 32 32  32 37 54 6a 6a 6a 6a 69  2232222227Tjjjji |"
    if re.match(r" \| [0-9a-f]{5}  ", line):
        data += bytes.fromhex(line[10:59])
counts = dict(spectrum=0, status=0, ident=0, scope=0, text=0, poll=0)
i, n = 0, len(data)
sizes = {3: 3, 4: 1, 5: 512}
names = {3: "status", 4: "ident", 5: "spectrum"}
# Each write holds whole units (frames, polls, text), so the walk starts in step.
while i < n:
    b = data[i]
    if b != 0:
        counts["text"] += 1
        i += 1
        continue
    if i + 1 >= n:
        break
    code = data[i + 1]
    if code in (1, 2):
        counts["poll"] += 1
        i += 2
    elif code in sizes:
        counts[names[code]] += 1
        i += 2 + sizes[code]
    else:
        counts["scope"] += 1
        i += 2
rate = lambda k: counts[k] / seconds
print(f"  modem sent {len(data) / seconds:.0f} bytes/s: {rate('spectrum'):.1f} spectrum frames/s, "
      f"{rate('status'):.1f} status frames/s, {rate('scope'):.1f} scope samples/s, "
      f"{rate('text'):.1f} text bytes/s, {rate('poll'):.1f} polls/s")
EOF
}

run_case() {
  local name=$1 pace=$2 tune=$3 band=${4:-no}
  local run="$work/$name"
  mkdir -p "$run"
  cp -R "$root/demo/." "$run/"
  local port
  port=$(tr '\r' '\n' <"$run/$ini" | head -n 1 | tr -dc '0-9')
  case "$port" in 1 | 2 | 3 | 4) ;; *) port=2 ;; esac

  "$bin/modemsim" --dir "$run" --port "$port" --firmware "$firmware" --seed 1 --speed "$pace" \
    --transcript "$run/modemsim.log" 2>"$run/modemsim.err" &
  sim_pid=$!
  wait_for "[ -L '$run/COM$port' ]" 10 || { echo "console_load: modemsim did not start" >&2; exit 1; }

  (cd "$run" && exec "$bin/$app") &
  app_pid=$!
  wait_for "xdotool search --name '$box_title'" 20 || { echo "console_load: no call-sign box" >&2; exit 1; }
  local box
  box=$(xdotool search --name "$box_title" | head -n 1)
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key Return
  wait_for "xdotool search --onlyvisible --name '$window_title'" 20 || { echo "console_load: no window" >&2; exit 1; }

  if [ "$tune" = yes ]; then
    local window menu
    window=$(xdotool search --onlyvisible --name "$window_title" | head -n 1)
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    menu=$((HEIGHT - client_height))
    xdotool mousemove --window "$window" "${wide_view[0]}" $((wide_view[1] + menu)) click 1
    sleep 1
    xdotool mousemove --window "$window" "${station[0]}" $((station[1] + menu)) click 1
    # The pointer leaves the spectrum, as an operator's hand would.
    xdotool mousemove --window "$window" 10 10
  fi
  if [ "$band" != no ]; then
    if [ "$band" = feed ]; then
      python3 "$root/bench/band_feed_server.py" "$run/COM$port.band" &
      feed_pid=$!
      wait_for "[ -S '$run/COM$port.band' ]" 10 || { echo "console_load: no band feed" >&2; exit 1; }
    fi
    local main_window
    main_window=$(xdotool search --onlyvisible --name "$window_title" | head -n 1)
    xdotool windowfocus --sync "$main_window" 2>/dev/null || true
    xdotool key F5
    wait_for "xdotool search --onlyvisible --name '^$app Band\$'" 10 || { echo "console_load: no Band window" >&2; exit 1; }
    xdotool mousemove 1900 1070
  fi
  sleep "$settle"

  if [ "$count" = yes ]; then
    local fd
    fd=$(pty_fd "$sim_pid") || { echo "console_load: no pseudo-terminal in modemsim" >&2; exit 1; }
    strace -qq -p "$sim_pid" -e trace=write -e write="$fd" -o "$run/writes.txt" &
    trace_pid=$!
    sleep 0.5
  fi

  local stat_pid=
  if [ -n "${PERF_STAT:-}" ]; then
    perf stat -x, -e context-switches,cpu-migrations -p "$app_pid" -o "$run/perf.txt" -- \
      sleep "$measure" &
    stat_pid=$!
  fi
  local ticks0 wall0 ticks1 wall1 sim0 sim1 hz
  hz=$(getconf CLK_TCK)
  ticks0=$(cpu_ticks "$app_pid")
  sim0=$(cpu_ticks "$sim_pid")
  wall0=$(now)
  sleep "$measure"
  ticks1=$(cpu_ticks "$app_pid")
  sim1=$(cpu_ticks "$sim_pid")
  wall1=$(now)
  if [ -n "$trace_pid" ]; then
    kill "$trace_pid" 2>/dev/null || true
    wait "$trace_pid" 2>/dev/null || true
    trace_pid=
  fi

  # What the screen showed, to check the case ran as meant.
  [ -n "${SHOT:-}" ] && import -window root "$run/screen.png"
  local wall
  wall=$(awk -v a="$wall0" -v b="$wall1" 'BEGIN { printf "%.2f", b - a }')
  awk -v t=$((ticks1 - ticks0)) -v hz="$hz" -v w="$wall" -v name="$name" -v app="$app" \
    'BEGIN { printf "%s %-4s: %.2f CPU s in %.2f s = %.2f %% of one core\n", app, name, t / hz, w, 100 * t / hz / w }'
  awk -v t=$((sim1 - sim0)) -v hz="$hz" -v w="$wall" \
    'BEGIN { printf "  (modemsim itself: %.2f %% of one core)\n", 100 * t / hz / w }'
  [ "$count" = yes ] && count_stream "$run/writes.txt" "$wall"
  if [ -n "$stat_pid" ]; then
    wait "$stat_pid" || true
    # Each wake-up of the event loop costs a context switch or two.
    awk -F, -v w="$wall" '$3 == "context-switches" { printf "  %.0f context switches/s\n", $1 / w }' \
      "$run/perf.txt"
  fi
  stop
}

for c in $cases; do
  case "$c" in
    idle) run_case idle 1 no ;;
    full) run_case full "$speed" yes ;;
    band) run_case band "$speed" yes feed ;;
    board) run_case board "$speed" yes board ;;
    *) echo "console_load: unknown case '$c'" >&2; exit 2 ;;
  esac
done
