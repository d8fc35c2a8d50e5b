#!/usr/bin/env python3
"""Accuracy tables from quelvo_key_eval's lines.

Usage:
  score.py RESULTS            tables: accuracy per method, reliability of
                              the precise confidence
  score.py --calibrate RESULTS  fits the confidence (logistic in the lead of
                              the best key) on the development files only
  score.py --learn PROFILES   mean key profiles of the development files
"""
import math
import sys

NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
CONF_A = 40.0  # the constants in engine/precise_key.cpp
CONF_B = -1.0


def mirex(tt, tm, et, em):
    if et < 0:
        return 0.0
    if (tt, tm) == (et, em):
        return 1.0
    if tm == em and (et - tt) % 12 in (5, 7):
        return 0.5
    if not tm and em and et == (tt + 9) % 12:
        return 0.3
    if tm and not em and et == (tt + 3) % 12:
        return 0.3
    if tt == et and tm != em:
        return 0.2
    return 0.0


def load(path):
    rows = []
    with open(path) as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if len(p) < 8:
                continue
            rows.append({"method": p[0], "file": p[1], "split": p[2], "tt": int(p[3]),
                         "tm": p[4] == "1", "et": int(p[5]), "em": p[6] == "1", "conf": float(p[7])})
    return rows


def tables(rows):
    methods = []
    for r in rows:
        if r["method"] not in methods:
            methods.append(r["method"])
    print(f"{'method':30s} {'dev n':>6s} {'exact':>6s} {'MIREX':>6s}   {'held n':>6s} {'exact':>6s} {'MIREX':>6s}")
    for m in methods:
        cells = []
        for split in ("dev", "heldout"):
            sel = [r for r in rows if r["method"] == m and r["split"] == split]
            n = len(sel)
            ex = sum(1 for r in sel if (r["tt"], r["tm"]) == (r["et"], r["em"]))
            mx = sum(mirex(r["tt"], r["tm"], r["et"], r["em"]) for r in sel)
            cells.append(f"{n:6d} {100.0 * ex / max(n, 1):5.1f}% {mx / max(n, 1):6.3f}")
        print(f"{m:30s} {cells[0]}   {cells[1]}")
    for split in ("dev", "heldout"):
        sel = [r for r in rows if r["method"] == "precise" and r["split"] == split]
        if not sel:
            continue
        print(f"\nreliability of the precise confidence, {split} files")
        print(f"{'conf':>12s} {'n':>5s} {'right':>6s}")
        for lo, hi in ((0.0, 0.5), (0.5, 0.8), (0.8, 0.9), (0.9, 1.01), (0.8, 1.01)):
            b = [r for r in sel if lo <= r["conf"] < hi]
            ok = sum(1 for r in b if (r["tt"], r["tm"]) == (r["et"], r["em"]))
            label = f"{lo:.1f}-{min(hi, 1.0):.1f}" if (lo, hi) != (0.8, 1.01) else ">= 0.8"
            pct = f"{100.0 * ok / len(b):5.1f}%" if b else "    -"
            print(f"{label:>12s} {len(b):5d} {pct:>6s}")


def calibrate(rows):
    sel = [r for r in rows if r["method"] == "precise" and r["split"] == "dev"]
    data = []
    for r in sel:
        c = min(max(r["conf"], 1e-15), 1 - 1e-15)
        lead = (math.log(c / (1 - c)) - CONF_B) / CONF_A
        data.append((lead, 1.0 if (r["tt"], r["tm"]) == (r["et"], r["em"]) else 0.0))
    best = None
    for a10 in range(5, 400, 5):
        a = a10 / 1.0
        for b10 in range(-60, 41):
            b = b10 / 10.0
            ll = 0.0
            for lead, y in data:
                p = 1.0 / (1.0 + math.exp(-(a * lead + b)))
                p = min(max(p, 1e-9), 1 - 1e-9)
                ll -= y * math.log(p) + (1 - y) * math.log(1 - p)
            if best is None or ll < best[0]:
                best = (ll, a, b)
    print(f"CONF_A = {best[1]}, CONF_B = {best[2]} (dev files {len(data)}, log loss {best[0]:.2f})")


def learn(path):
    sums = {0: [0.0] * 24, 1: [0.0] * 24}
    counts = {0: 0, 1: 0}
    with open(path) as f:
        for line in f:
            p = line.split()
            mode = int(p[0])
            v = [float(x) for x in p[1:25]]
            s = sum(v) or 1.0
            sums[mode] = [a + b / s for a, b in zip(sums[mode], v)]
            counts[mode] += 1
    for mode, name in ((0, "MAJOR"), (1, "MINOR")):
        n = max(counts[mode], 1)
        treble = [x / n for x in sums[mode][:12]]
        bass = [x / n for x in sums[mode][12:]]
        comb = [t + 0.5 * b for t, b in zip(treble, bass)]
        print(f"LEARNED_{name} ({counts[mode]} files) = {{" + ", ".join(f"{x:.3f}" for x in comb) + "}")


def main():
    if sys.argv[1] == "--calibrate":
        calibrate(load(sys.argv[2]))
    elif sys.argv[1] == "--learn":
        learn(sys.argv[2])
    else:
        tables(load(sys.argv[1]))


if __name__ == "__main__":
    main()
