#!/usr/bin/env python3
"""Accuracy tables from quelvo_key_eval's lines.

Usage:
  score.py RESULTS            tables: accuracy per method, reliability of
                              the precise confidence
  score.py --calibrate PROFILES MANIFEST  fits the confidence (logistic in
                              the lead of the best key) on the development
                              files only
  score.py --learn PROFILES   mean key profiles of the development files
"""
import math
import sys

NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]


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
                         "tm": p[4] == "1", "et": int(p[5]), "em": p[6] == "1", "conf": float(p[7]),
                         "tonality": float(p[8]) if len(p) > 8 else -1.0})
    return rows


def right(r):
    """A key where there is one, and the right one; no key where there is none."""
    return (r["tt"], r["tm"]) == (r["et"], r["em"]) if r["tt"] >= 0 else r["et"] < 0


def kind(r):
    """What a file holds: tonal, mixed (by variant) or the non-tonal kind."""
    if r["split"] == "mixed":
        return r["file"].split("/")[-1].split(".")[-2]
    if r["split"] == "none":
        return "none:" + r["file"].split("/")[-1].split("_")[0]
    return r["split"]


def tonality_tables(rows):
    """Whether keys show where there are some and only there (the files of
    bench/tonality besides the key data set's), by method."""
    for m in dict.fromkeys(r["method"] for r in rows):
        sel = [r for r in rows if r["method"] == m]
        if not any(r["split"] in ("none", "mixed") for r in sel):
            continue
        print(f"\n{m}: keys shown, by kind of file")
        print(f"{'kind':22s} {'n':>4s} {'key':>6s} {'conf>=.3':>8s} {'exact':>6s} {'tonality min/median/max':>24s}")
        kinds = list(dict.fromkeys(kind(r) for r in sel))
        for k in kinds:
            b = [r for r in sel if kind(r) == k]
            keyed = sum(1 for r in b if r["et"] >= 0)
            sure = sum(1 for r in b if r["et"] >= 0 and r["conf"] >= 0.3)
            exact = sum(1 for r in b if r["tt"] >= 0 and (r["tt"], r["tm"]) == (r["et"], r["em"]))
            t = sorted(r["tonality"] for r in b)
            print(f"{k:22s} {len(b):4d} {100.0 * keyed / len(b):5.1f}% {100.0 * sure / len(b):7.1f}%"
                  f" {100.0 * exact / len(b):5.1f}% {t[0]:8.3f} {t[len(t) // 2]:7.3f} {t[-1]:7.3f}")
        none = [r for r in sel if r["split"] == "none"]
        if none:
            quiet = sum(1 for r in none if r["et"] < 0 or r["conf"] < 0.3)
            print(f"non-tonal files without a key or below 0.3: {quiet}/{len(none)}"
                  f" ({100.0 * quiet / len(none):.1f} %)")
        together = [r for r in sel if r["split"] in ("heldout", "none")]
        if together:
            print(f"reliability, held-out tonal and non-tonal files together (a key on a non-tonal file is wrong)")
            print(f"{'conf':>12s} {'n':>5s} {'right':>6s}")
            for lo, hi in ((0.0, 0.3), (0.3, 0.5), (0.5, 0.8), (0.8, 0.9), (0.9, 1.01), (0.8, 1.01)):
                b = [r for r in together if r["et"] >= 0 and lo <= r["conf"] < hi]
                ok = sum(1 for r in b if right(r))
                label = f"{lo:.1f}-{min(hi, 1.0):.1f}" if (lo, hi) != (0.8, 1.01) else ">= 0.8"
                pct = f"{100.0 * ok / len(b):5.1f}%" if b else "    -"
                print(f"{label:>12s} {len(b):5d} {pct:>6s}")
            nokey = [r for r in together if r["et"] < 0]
            ok = sum(1 for r in nokey if right(r))
            print(f"{'no key':>12s} {len(nokey):5d} {100.0 * ok / max(len(nokey), 1):5.1f}%")


def tables(rows):
    tonal = [r for r in rows if r["split"] in ("dev", "heldout")]
    tonality_tables(rows)
    print()
    rows = tonal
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


def pearson(a, b):
    n = len(a)
    ma = sum(a) / n
    mb = sum(b) / n
    num = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    da = sum((x - ma) ** 2 for x in a)
    db = sum((y - mb) ** 2 for y in b)
    return num / max(math.sqrt(da * db), 1e-12)


def read_profiles(path, pieces_path):
    """Development profiles (rotated to the true tonic) with their piece."""
    pieces = [line.rstrip("\n").split("\t")[4] for line in open(pieces_path)
              if line.split("\t")[1] == "dev"]
    out = []
    with open(path) as f:
        for line, piece in zip(f, pieces):
            p = line.split()
            v = [float(x) for x in p[1:13]]
            s = sum(v) or 1.0
            out.append((int(p[0]), [x / s for x in v], piece))
    return out


def calibrate(path, manifest):
    """Left-one-piece-out: each development piece is ranked with profiles
    learned from the others; the confidence's slope is the maximum-likelihood
    fit of correctness on the lead r0 - r1, its offset puts 0.8 where the
    pieces above were at least 95 % right (a margin for a small set)."""
    data = read_profiles(path, manifest)
    pts = []
    for mode, v, piece in data:
        prof = {}
        for m in (0, 1):
            sel = [w for mm, w, pp in data if mm == m and pp != piece]
            prof[m] = [sum(w[i] for w in sel) / len(sel) for i in range(12)]
        c = v
        scores = []
        for t in range(12):
            rot = [c[(i + t) % 12] for i in range(12)]
            for m in (0, 1):
                scores.append((pearson(rot, prof[m]), t, m))
        scores.sort(reverse=True)
        pts.append((scores[0][0] - scores[1][0], scores[0][1:] == (0, mode)))
    right = sum(1 for _, y in pts if y)
    print(f"left-one-piece-out on {len(pts)} development files: {100.0 * right / len(pts):.1f} % exact")
    best = None
    for a10 in range(10, 600):
        a = a10 / 10.0
        for b100 in range(-200, 201, 2):
            b = b100 / 100.0
            ll = 0.0
            for lead, y in pts:
                q = min(max(1.0 / (1.0 + math.exp(-(a * lead + b))), 1e-9), 1 - 1e-9)
                ll -= math.log(q) if y else math.log(1 - q)
            if best is None or ll < best[0]:
                best = (ll, a, b)
    a = best[1]
    threshold = None
    for lead in sorted({lead for lead, _ in pts}):
        sel = [y for l2, y in pts if l2 >= lead]
        if sum(sel) >= 0.95 * len(sel):
            threshold = lead
            break
    b = math.log(4.0) - a * threshold
    print(f"slope {a:.1f} (offset {best[2]:.2f} by likelihood); 0.8 at lead {threshold:.4f}:"
          f" CONF_A = {a:.1f}, CONF_B = {b:.3f}")


def learn(path):
    sums = {0: [0.0] * 12, 1: [0.0] * 12}
    counts = {0: 0, 1: 0}
    with open(path) as f:
        for line in f:
            p = line.split()
            mode = int(p[0])
            v = [float(x) for x in p[1:13]]
            s = sum(v) or 1.0
            sums[mode] = [a + b / s for a, b in zip(sums[mode], v)]
            counts[mode] += 1
    for mode, name in ((0, "MAJOR"), (1, "MINOR")):
        n = max(counts[mode], 1)
        mean = [x / n for x in sums[mode]]
        print(f"LEARNED_{name} ({counts[mode]} files) = {{" + ", ".join(f"{x:.3f}" for x in mean) + "}")


def main():
    if sys.argv[1] == "--calibrate":
        calibrate(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "--learn":
        learn(sys.argv[2])
    else:
        tables(load(sys.argv[1]))


if __name__ == "__main__":
    main()
