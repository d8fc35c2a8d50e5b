#!/usr/bin/env python3
"""Writes applause-like noise: many clappers, each clapping a few times a
second with its own timing, loudness and hand colour (a short burst of
filtered noise). Mono 16-bit WAV at 44.1 kHz.

Usage: applause.py OUT.wav SECONDS CLAPPERS SEED
"""
import math
import random
import struct
import sys
import wave

SR = 44100


def main():
    out, seconds, clappers, seed = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(seed)
    n = int(seconds * SR)
    buf = [0.0] * n
    for _ in range(clappers):
        rate = rng.uniform(2.5, 5.5)          # claps per second
        gain = rng.uniform(0.2, 1.0)
        tau = rng.uniform(0.004, 0.012)       # decay of one clap
        lp = rng.uniform(0.3, 0.8)            # one-pole low-pass coefficient
        t = rng.uniform(0.0, 1.0 / rate)
        while t < seconds:
            start = int(t * SR)
            length = int(6 * tau * SR)
            y = 0.0
            prev = 0.0
            for i in range(min(length, n - start)):
                x = rng.uniform(-1.0, 1.0) * math.exp(-i / (tau * SR))
                y = lp * y + (1.0 - lp) * x      # low-pass ...
                buf[start + i] += gain * (y - prev)  # ... then a difference: a band
                prev = y
            t += rng.gauss(1.0 / rate, 0.08 / rate)
    peak = max(1e-9, max(abs(v) for v in buf))
    scale = 0.5 * 32767 / peak
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(b"".join(struct.pack("<h", int(v * scale)) for v in buf))


if __name__ == "__main__":
    main()
