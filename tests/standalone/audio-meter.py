#!/usr/bin/env python3
"""The Standalone app's sound card in the end-to-end test: ALSA's file plugin pipes the app's
output here (16-bit little-endian stereo at 48 kHz). Reads it at the pace of real time, so that
the app's audio thread runs as it would on a real card, and writes one line per tenth of a
second to the log: seconds since the start and the RMS level (full scale 1.0).

    audio-meter.py LOG"""
import array
import math
import sys
import time

CHUNK = 4800 * 2 * 2  # a tenth of a second of 48 kHz stereo 16-bit frames
log = open(sys.argv[1], "w", buffering=1)
start = time.monotonic()
chunks = 0
pending = b""
while True:
    data = sys.stdin.buffer.read(CHUNK - len(pending))
    if not data:
        break
    pending += data
    if len(pending) < CHUNK:
        continue
    samples = array.array("h")
    samples.frombytes(pending)
    pending = b""
    rms = math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768.0
    chunks += 1
    log.write("%.2f %.5f\n" % (time.monotonic() - start, rms))
    # Real time: no faster than the card the app believes it has.
    ahead = chunks * 0.1 - (time.monotonic() - start)
    if ahead > 0:
        time.sleep(ahead)
