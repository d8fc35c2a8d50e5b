#!/usr/bin/env python3
"""Writes drum-kit loops with no pitched instrument as MIDI files.

Usage: drums.py OUTDIR
One file per kit, pattern and tempo: channel 10 only, every note a drum of
the kit (kick, snare, hats, clap, cymbals, now and then a tom fill), no
melodic percussion such as cowbell, claves or woodblocks. Each loop lasts
about 32 s so that the rendering can be cut to 30 s.
"""
import os
import struct
import sys

KICK, SNARE, CLAP, HAT, OPEN_HAT, PEDAL_HAT, RIDE, CRASH = 36, 38, 39, 42, 46, 44, 51, 49
TOMS = (50, 48, 47, 45, 43, 41)

# (name, steps per bar, {drum: step pattern}); one character per sixteenth.
PATTERNS = [
    ("rock", {KICK: "x.......x.x.....", SNARE: "....x.......x...", HAT: "x.x.x.x.x.x.x.x."}),
    ("four", {KICK: "x...x...x...x...", CLAP: "....x.......x...", OPEN_HAT: "..x...x...x...x.",
              HAT: "x.x.x.x.x.x.x.x."}),
    ("break", {KICK: "x.........x..x..", SNARE: "....x..x.x..x...", HAT: "xxxxxxxxxxxxxxxx"}),
    ("half", {KICK: "x.......x.......", SNARE: "........x.......", RIDE: "x..x..x.x..x..x."}),
    ("shuffle", {KICK: "x.....x...x.....", SNARE: "....x.......x..x", HAT: "x..x..x..x..x..x",
                 PEDAL_HAT: "..x...x...x...x."}),
    ("trap", {KICK: "x......x..x.....", CLAP: "........x.......", HAT: "x.x.xxx.x.x.xxxx"}),
]
# Drum kits of the General MIDI sound font: standard, room, power,
# electronic, 808, jazz, brush.
KITS = [("standard", 0), ("room", 8), ("power", 16), ("electronic", 24), ("808", 25), ("jazz", 32),
        ("brush", 40)]
TPQ = 480


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track(kit, pattern, bpm, seed):
    events = []  # (tick, bytes)
    events.append((0, b"\xff\x51\x03" + struct.pack(">I", int(60_000_000 / bpm))[1:]))
    events.append((0, bytes([0xC9, kit])))
    step = TPQ // 4
    bars = int(32.0 / (4 * 60.0 / bpm)) + 1
    for bar in range(bars):
        fill = bar % 4 == 3 and seed % 2 == 0
        for s in range(16):
            t = (bar * 16 + s) * step
            hits = [d for d, p in pattern.items() if p[s] == "x"]
            if fill and s >= 8:
                hits = [TOMS[(s - 8 + seed) % len(TOMS)]] + ([KICK] if s % 4 == 0 else [])
            if bar % 8 == 0 and s == 0:
                hits.append(CRASH)
            for d in hits:
                vel = 100 if s % 4 == 0 else 70 + (s * 7 + bar * 3 + seed) % 30
                events.append((t, bytes([0x99, d, vel])))
                events.append((t + step // 2, bytes([0x89, d, 0])))
    events.sort(key=lambda e: (e[0], e[1][0] == 0x99))
    data = b""
    last = 0
    for t, ev in events:
        data += vlq(t - last) + ev
        last = t
    data += vlq(0) + b"\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, TPQ) + b"MTrk" + struct.pack(">I", len(data)) + data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    tempos = (84, 96, 110, 124, 140, 160)
    n = 0
    for i, (pname, pattern) in enumerate(PATTERNS):
        for j in (0, 1):
            kname, kit = KITS[(i * 2 + j) % len(KITS)]
            bpm = tempos[(i + 3 * j) % len(tempos)]
            with open(os.path.join(out, f"drums_{pname}_{kname}_{bpm}.mid"), "wb") as f:
                f.write(track(kit, pattern, bpm, n))
            n += 1


if __name__ == "__main__":
    main()
