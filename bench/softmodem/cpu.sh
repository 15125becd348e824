#!/usr/bin/env bash
# softmodem's CPU share while it receives a band from a 48 kHz recording
# played in real time, with the wide spectrum at 8 frames a second and a
# console reading everything it sends; measured from outside through
# /proc/PID/stat. First without the band decoder (--band-feed off), then
# decoding the whole band with one reader on the band feed, for bands of 1,
# 4, 8 and 16 stations, to show how the cost grows.
# Usage: bench/softmodem/cpu.sh [BUILD_DIR] [SECONDS] [STATION COUNTS...]
# (goal: at most 5 % of one core decoding the whole band)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-30}
shift $(($# > 2 ? 2 : $#))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 4 8 16)
bin="$build/bin"
for program in "$bin/softmodem" "$bin/softmodem_band_wav"; do
  [ -x "$program" ] || { echo "cpu.sh: $program is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

warmup=5
hz=$(getconf CLK_TCK)

# measure LABEL STATIONS FEED: prints softmodem's share of one core.
measure() {
  local label=$1 stations=$2 feed=$3
  local dir="$work/run"
  rm -rf "$dir"
  mkdir -p "$dir"
  [ -f "$work/band$stations.wav" ] ||
    "$bin/softmodem_band_wav" "$work/band$stations.wav" $((seconds + warmup + 10)) 48000 1000 "$stations"
  "$bin/softmodem" --dir "$dir" --port 2 --input "$work/band$stations.wav" --output none --spectrum-rate 8 \
    --band-feed "$feed" --duration $((seconds + warmup + 5)) --transcript "$dir/transcript.txt" 2>/dev/null &
  local modem_pid=$!
  pids=("$modem_pid")
  for _ in $(seq 50); do [ -L "$dir/COM2" ] && break; sleep 0.1; done
  [ -L "$dir/COM2" ] || { echo "cpu.sh: softmodem did not start" >&2; exit 1; }

  # A reader on the band feed, counting what it gets.
  if [ "$feed" != off ]; then
    python3 - "$dir/COM2.band" $((seconds + warmup + 3)) "$dir/feed.txt" <<'PY' &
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
  python3 - "$dir/COM2" $((seconds + warmup + 3)) <<'PY' &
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

  ticks() { awk '{ print $14 + $15 }' "/proc/$modem_pid/stat"; }
  sleep "$warmup"
  local t0 c0 c1 t1
  t0=$(date +%s.%N)
  c0=$(ticks)
  sleep "$seconds"
  c1=$(ticks)
  t1=$(date +%s.%N)
  grep -q "playing" "$dir/transcript.txt" || { echo "cpu.sh: the recording did not play" >&2; exit 1; }
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
  local got=""
  [ -f "$dir/feed.txt" ] && got=" (reader got: $(cat "$dir/feed.txt"))"
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" -v label="$label" -v got="$got" 'BEGIN {
    printf "%-52s %5.2f %% of one core%s\n", label, (c1 - c0) / hz / (t1 - t0) * 100, got
  }'
}

measure "PSK31 alone, no band decoder" 1 off
measure "${counts[-1]} stations, no band decoder" "${counts[-1]}" off
measure "${counts[-1]} stations, waterfall only, one reader" "${counts[-1]}" waterfall
for n in "${counts[@]}"; do
  measure "$n stations, whole band decoded, one reader" "$n" all
done
echo "goal: at most 5 % of one core decoding the whole band"
