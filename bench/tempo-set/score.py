#!/usr/bin/env python3
"""Scores quelvo_tempo_eval lines: Acc1 and Acc2 per method and split.

Usage: score.py RESULTS.tsv
Acc1: the tempo within 4 % of the truth. Acc2: within 4 % of the truth
times 1/3, 1/2, 1, 2 or 3. A file without a tempo counts as wrong.
With --misses, also lists how the precise method's misses relate to the truth.
"""
import sys
from collections import OrderedDict

TOLERANCE = 0.04
FACTORS = (1.0 / 3.0, 0.5, 1.0, 2.0, 3.0)


def within(est, truth):
    return abs(est - truth) <= TOLERANCE * truth


def main():
    rows = OrderedDict()
    for line in open(sys.argv[1]):
        method, file, split, variant, truth, est = line.rstrip("\n").split("\t")
        rows.setdefault(method, []).append((file, split, variant, float(truth),
                                            None if est == "-" else float(est)))
    groups = [("dev", lambda r: r[1] == "dev"),
              ("heldout", lambda r: r[1] == "heldout"),
              ("heldout orig", lambda r: r[1] == "heldout" and r[2] == "orig"),
              ("heldout degraded", lambda r: r[1] == "heldout" and r[2] == "degraded")]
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
    precise = next((m for m in rows if m.startswith("precise")), None)
    if precise and "--misses" in sys.argv:
        print("\nprecise misses (file split truth estimate ratio):")
        for file, split, _, truth, est in rows[precise]:
            if est is None or not within(est, truth):
                ratio = "-" if est is None else f"{est / truth:.3f}"
                print(f"  {file}\t{split}\t{truth:.1f}\t{est}\t{ratio}")


if __name__ == "__main__":
    main()
