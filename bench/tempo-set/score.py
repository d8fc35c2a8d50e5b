#!/usr/bin/env python3
"""Scores quelvo_tempo_eval lines: Acc1 and Acc2 per method and split.

Usage: score.py RESULTS.tsv [--misses]
Acc1: the tempo within 4 % of the truth. Acc2: within 4 % of the truth
times 1/3, 1/2, 1, 2 or 3. A file without a tempo counts as wrong.
Lines with tracked beats (quelvo_tempo_eval --beats) also get the beat
F-measure: a beat within 70 ms of a true beat (each true beat matched once)
is a hit; F = 2PR / (P + R), averaged over the files; the true beats are
$TEMPOSET_DIR/beats/FILE.txt. Both the whole file and, as beat evaluations
often do, only the beats from 5 s on are scored; "lag" is the median time
of the hits from their true beats (ms).
The last two columns are the recorded songs alone (make-temposet.sh names
their excerpts RECORDED*), in each split.
With --misses, also lists how the precise method's misses relate to the truth.
"""
import os
import statistics
import sys
from collections import OrderedDict

TOLERANCE = 0.04
FACTORS = (1.0 / 3.0, 0.5, 1.0, 2.0, 3.0)
BEAT_WINDOW = 0.07
SKIP_SECONDS = 5.0
RECORDED = "fretsonfire_"


def true_beats(file):
    folder = os.path.join(os.environ.get("TEMPOSET_DIR", "/tmp/quelvo-temposet"), "beats")
    stem = file[:-4] if file.endswith(".wav") else file
    with open(os.path.join(folder, stem + ".txt")) as f:
        return [float(t.rstrip("*")) for t in f.read().split()]


def f_measure(est, truth, start=0.0):
    """(F, offsets of the hits) of the beats `est` against `truth`, both
    from `start` seconds on; greedy one-to-one matching in time order."""
    est = [t for t in est if t >= start]
    truth = [t for t in truth if t >= start]
    if not est or not truth:
        return 0.0, []
    used = set()
    offsets = []
    j = 0
    for t in est:
        while j < len(truth) and truth[j] < t - BEAT_WINDOW:
            j += 1
        best = None
        for k in range(j, len(truth)):
            if truth[k] > t + BEAT_WINDOW:
                break
            if k not in used and (best is None or abs(truth[k] - t) < abs(truth[best] - t)):
                best = k
        if best is not None:
            used.add(best)
            offsets.append(t - truth[best])
    if not offsets:
        return 0.0, []
    p = len(offsets) / len(est)
    r = len(offsets) / len(truth)
    return 2 * p * r / (p + r), offsets


def within(est, truth):
    return abs(est - truth) <= TOLERANCE * truth


def main():
    rows = OrderedDict()
    for line in open(sys.argv[1]):
        cols = line.rstrip("\n").split("\t")
        method, file, split, variant, truth, est = cols[:6]
        beats = None
        if len(cols) > 6:
            beats = [] if cols[6] == "-" else [float(t) for t in cols[6].split(",")]
        rows.setdefault(method, []).append((file, split, variant, float(truth),
                                            None if est == "-" else float(est), beats))
    groups = [("dev", lambda r: r[1] == "dev"),
              ("heldout", lambda r: r[1] == "heldout"),
              ("heldout orig", lambda r: r[1] == "heldout" and r[2] == "orig"),
              ("heldout degraded", lambda r: r[1] == "heldout" and r[2] == "degraded"),
              ("dev recorded", lambda r: r[1] == "dev" and r[0].startswith(RECORDED)),
              ("heldout recorded", lambda r: r[1] == "heldout" and r[0].startswith(RECORDED))]
    header = f"{'method':34s}" + "".join(f"{g:>22s}" for g, _ in groups)
    print(header)
    print(f"{'':34s}" + "".join(f"{'Acc1   Acc2     n':>22s}" for _ in groups))
    for method, rs in rows.items():
        cells = []
        for _, keep in groups:
            sel = [r for r in rs if keep(r)]
            if not sel:
                cells.append(f"{'-':>22s}")
                continue
            a1 = sum(1 for r in sel if r[4] is not None and within(r[4], r[3]))
            a2 = sum(1 for r in sel if r[4] is not None and any(within(r[4], r[3] * f) for f in FACTORS))
            cells.append(f"{100.0 * a1 / len(sel):9.1f}% {100.0 * a2 / len(sel):5.1f}% {len(sel):4d}")
        print(f"{method:34s}" + "".join(cells))
    beat_methods = [m for m, rs in rows.items() if rs[0][5] is not None]
    if beat_methods:
        print(f"\n{'beat F-measure (70 ms)':34s}" + "".join(f"{g:>22s}" for g, _ in groups))
        print(f"{'':34s}" + "".join(f"{'F    F>5s   lag':>22s}" for _ in groups))
    for method in beat_methods:
        cells = []
        for _, keep in groups:
            sel = [r for r in rows[method] if keep(r)]
            if not sel:
                cells.append(f"{'-':>22s}")
                continue
            whole = []
            later = []
            lags = []
            for r in sel:
                truth = true_beats(r[0])
                f, offsets = f_measure(r[5], truth)
                whole.append(f)
                later.append(f_measure(r[5], truth, SKIP_SECONDS)[0])
                lags.extend(offsets)
            lag = 1000.0 * statistics.median(lags) if lags else float("nan")
            cells.append(f"{statistics.mean(whole):9.3f} {statistics.mean(later):6.3f} {lag:5.0f}")
        print(f"{method:34s}" + "".join(cells))
    precise = next((m for m in rows if m.startswith("precise")), None)
    if precise and "--misses" in sys.argv:
        print("\nprecise misses (file split truth estimate ratio):")
        for file, split, _, truth, est, _ in rows[precise]:
            if est is None or not within(est, truth):
                ratio = "-" if est is None else f"{est / truth:.3f}"
                print(f"  {file}\t{split}\t{truth:.1f}\t{est}\t{ratio}")


if __name__ == "__main__":
    main()
