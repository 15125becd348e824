#!/usr/bin/env bash
# softmodem's CPU share while it receives a band from a 48 kHz recording
# played in real time (the modem's own figure: no sound device, no demo
# generator inside), with the wide spectrum at 8 frames a second, a console
# reading everything on the pty and one reader on the band feed. The time is
# the on-CPU time of all of softmodem's threads (/proc/PID/task/*/schedstat)
# over a fixed stretch of the recording, so it does not depend on how busy
# the machine is (beyond cache effects).
#
#   bench/softmodem/cpu.sh [BUILD_DIR] [SECONDS] [STATION COUNTS...]
#
# First without the band decoder (--band-feed off), then the waterfall alone,
# then decoding the whole band for each station count (default 0 1 4 8 16;
# 0 is noise alone, 1 the main receiver's station alone), to show how the
# cost grows.
#
# Environment:
#   PIN=CPU       run softmodem on that core only (taskset)
#   COMPARE=DIR   a second build measured the same way, interleaved with the
#                 first, ROUNDS times (default 3), their order alternating
#   CASES         which rows: any of "alone off waterfall all" (default all four)
#   PERF=DIR      record a profile of each run (perf record -g) into DIR
#   WARMUP=S      seconds of the recording before the measurement (default 5;
#                 channels still telling their modes cost more for a few
#                 seconds after a station starts: 20 measures the band settled)
#
# Goal: at most 5 % of one core decoding the whole band.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-30}
shift $(($# > 2 ? 2 : $#))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(0 1 4 8 16)
cases=${CASES:-alone off waterfall all}
builds=("$build")
[ -n "${COMPARE:-}" ] && builds+=("$COMPARE")
rounds=1
[ ${#builds[@]} -gt 1 ] && rounds=${ROUNDS:-3}
for b in "${builds[@]}"; do
  for program in "$b/bin/softmodem" "$b/bin/softmodem_band_wav"; do
    [ -x "$program" ] || { echo "cpu.sh: $program is missing; build first" >&2; exit 1; }
  done
done
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
[ -n "${PERF:-}" ] && mkdir -p "$PERF"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

warmup=${WARMUP:-5}

# Nanoseconds on a CPU, all threads of PID (live ones; softmodem's live long).
cpu_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'
}

# No transcript (its line per status poll would be measured too): the
# recording is open while it plays.
playing() {
  ls -l /proc/"$1"/fd 2>/dev/null | grep -q "band$2.wav"
}

# measure BUILD LABEL STATIONS FEED: prints softmodem's share of one core.
measure() {
  local bin=$1/bin label=$2 stations=$3 feed=$4
  local dir="$work/run"
  rm -rf "$dir"
  mkdir -p "$dir"
  [ -f "$work/band$stations.wav" ] ||
    "$build/bin/softmodem_band_wav" "$work/band$stations.wav" $((seconds + warmup + 20)) 48000 1000 "$stations"
  "${pin[@]}" "$bin/softmodem" --dir "$dir" --port 2 --input "$work/band$stations.wav" --output none \
    --spectrum-rate 8 --band-feed "$feed" --duration $((seconds + warmup + 15)) 2>/dev/null &
  local modem_pid=$!
  pids=("$modem_pid")
  for _ in $(seq 50); do [ -L "$dir/COM2" ] && break; sleep 0.1; done
  [ -L "$dir/COM2" ] || { echo "cpu.sh: softmodem did not start" >&2; exit 1; }

  # A reader on the band feed, counting what it gets.
  if [ "$feed" != off ]; then
    python3 - "$dir/COM2.band" $((seconds + warmup + 13)) "$dir/feed.txt" <<'PY' &
import collections, json, socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.settimeout(0.2)
end = time.time() + float(sys.argv[2])
seen = collections.Counter()
rest = b""
while time.time() < end:
    try:
        data = s.recv(65536)
    except socket.timeout:
        continue
    if not data:
        break
    lines = (rest + data).split(b"\n")
    rest = lines.pop()
    for line in lines:
        seen[json.loads(line)["type"]] += 1
    with open(sys.argv[3], "w") as out:
        out.write(" ".join(f"{k}={v}" for k, v in sorted(seen.items())) + "\n")
PY
    pids+=($!)
  fi

  # The console: opens the port (the recording starts playing), takes every
  # byte and answers each command poll with a status poll, as a console's timer does.
  python3 - "$dir/COM2" $((seconds + warmup + 13)) <<'PY' &
import os, select, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
termios.tcflush(fd, termios.TCIOFLUSH)
end = time.time() + float(sys.argv[2])
escape = False
need = 0
while time.time() < end:
    if not select.select([fd], [], [], 0.1)[0]:
        continue
    for b in os.read(fd, 4096):
        if need:
            need -= 1
        elif not escape:
            escape = b == 0
        else:
            escape = False
            if b == 2:
                os.write(fd, bytes([0, 9]))
            need = {3: 3, 4: 1, 5: 512}.get(b, 0)
PY
  pids+=($!)

  # The warm-up counts from the moment the recording plays (the console's
  # start may lag on a loaded machine).
  for _ in $(seq 100); do playing "$modem_pid" "$stations" && break; sleep 0.1; done
  playing "$modem_pid" "$stations" || { echo "cpu.sh: the recording did not play" >&2; exit 1; }
  sleep "$warmup"
  local perf_pid="" t0 c0 c1 t1
  if [ -n "${PERF:-}" ]; then
    perf record -q -g -p "$modem_pid" -o "$PERF/$(basename "$1")-$feed-$stations.data" -- sleep "$seconds" \
      2>/dev/null &
    perf_pid=$!
  fi
  t0=$(date +%s.%N)
  c0=$(cpu_ns "$modem_pid")
  sleep "$seconds"
  c1=$(cpu_ns "$modem_pid")
  t1=$(date +%s.%N)
  [ -n "$perf_pid" ] && wait "$perf_pid" || true
  playing "$modem_pid" "$stations" || { echo "cpu.sh: the recording stopped" >&2; exit 1; }
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
  local got=""
  [ -f "$dir/feed.txt" ] && got=" (reader got: $(cat "$dir/feed.txt"))"
  local tag=""
  [ ${#builds[@]} -gt 1 ] && tag="[$1] "
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v label="$tag$label" -v got="$got" 'BEGIN {
    printf "%-60s %5.2f %% of one core%s\n", label, (c1 - c0) / 1e9 / (t1 - t0) * 100, got
  }'
}

# each LABEL STATIONS FEED: the row for every build, in alternating order.
round=0
each() {
  local order=("${builds[@]}")
  if [ ${#builds[@]} -gt 1 ] && [ $((round % 2)) = 1 ]; then order=("${builds[1]}" "${builds[0]}"); fi
  for b in "${order[@]}"; do measure "$b" "$@"; done
}

largest=${counts[-1]}
for round in $(seq 1 "$rounds"); do
  [ "$rounds" -gt 1 ] && echo "round $round: load $(cut -d' ' -f1-3 /proc/loadavg)"
  [[ " $cases " == *" alone "* ]] && each "PSK31 alone, no band decoder" 1 off
  [[ " $cases " == *" off "* ]] && each "$largest stations, no band decoder" "$largest" off
  [[ " $cases " == *" waterfall "* ]] && each "$largest stations, waterfall only, one reader" "$largest" waterfall
  if [[ " $cases " == *" all "* ]]; then
    for n in "${counts[@]}"; do
      each "$n stations, whole band decoded, one reader" "$n" all
    done
  fi
done
echo "goal: at most 5 % of one core decoding the whole band"
