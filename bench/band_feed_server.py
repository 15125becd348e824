#!/usr/bin/env python3
"""Serves a band feed like softmodem's on a Unix socket, for measuring the
Band window: hello, main, 16 waterfall lines a second of 1946 bins (noise and
a dozen drifting signals), and now and then a channel with text and a call.

  bench/band_feed_server.py SOCKET [LINES_PER_SECOND]
"""
import base64
import json
import os
import random
import selectors
import socket
import sys
import time

FIRST_HZ, BIN_HZ, BINS = 101.5625, 1.953125, 1946


def main():
    path = sys.argv[1]
    rate = float(sys.argv[2]) if len(sys.argv) > 2 else 16.0
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    os.chmod(path, 0o600)
    server.listen(4)
    server.setblocking(False)
    sel = selectors.DefaultSelector()
    sel.register(server, selectors.EVENT_READ)
    readers = []
    rng = random.Random(1)
    signals = [[rng.uniform(300, 3600), rng.uniform(-0.3, 0.3), rng.uniform(15, 45)] for _ in range(12)]
    hello = {"type": "hello", "version": 1, "rate": 8000,
             "waterfall": {"first_hz": FIRST_HZ, "bin_hz": BIN_HZ, "bins": BINS, "lines_per_second": rate},
             "decoding": True}
    t = 0.0
    line_no = 0
    next_id = 1
    start = time.monotonic()

    def send(obj, to=None):
        data = (json.dumps(obj, separators=(",", ":")) + "\n").encode()
        for r in list(to or readers):
            try:
                r.sendall(data)
            except OSError:
                readers.remove(r)
                r.close()

    while True:
        due = start + line_no / rate
        for key, _ in sel.select(max(0.0, due - time.monotonic())):
            conn, _ = server.accept()
            conn.setblocking(True)
            readers.append(conn)
            send(hello, [conn])
            send({"type": "main", "hz": 1500.0, "mode": "BPSK31"}, [conn])
        if time.monotonic() < due:
            continue
        levels = bytearray(rng.randrange(18, 30) for _ in range(BINS))
        for s in signals:
            s[0] += s[1] / rate
            b = int((s[0] - FIRST_HZ) / BIN_HZ)
            for d in range(-8, 9):
                if 0 <= b + d < BINS:
                    levels[b + d] = max(levels[b + d], int(20 + s[2] - 3 * abs(d)))
        send({"type": "wf", "t": round(t, 4), "data": base64.b64encode(bytes(levels)).decode()})
        if line_no % int(rate * 2) == 0:
            s = signals[(line_no // int(rate * 2)) % len(signals)]
            call = "Q%dABC" % (next_id % 10)
            common = {"id": next_id, "t": round(t, 3), "hz": round(s[0], 2), "mode": "BPSK31", "snr": 6.0}
            send(dict(type="open", **common))
            send({"type": "text", "id": next_id, "t": round(t, 3), "text": "cq cq de %s %s k\r\n" % (call, call)})
            send(dict(type="call", call=call, kind="cq", **common))
            if next_id > 8:
                send({"type": "close", "id": next_id - 8, "t": round(t, 3)})
            next_id += 1
        t += 1 / rate
        line_no += 1


if __name__ == "__main__":
    main()
