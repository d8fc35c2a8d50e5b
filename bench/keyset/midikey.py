#!/usr/bin/env python3
"""Reads a Standard MIDI File's key signature and checks it against the notes.

Usage: midikey.py FILE...
Prints one tab-separated line per file:
  verdict  tonic(0-11, C=0)  mode(major|minor)  fit  reason  file
verdict is "ok" when the key can be trusted, otherwise "skip".

A key is trusted only when:
  * the file states a key signature (a meta event 0x59) before its first note,
    and never states a different one later (a modulation);
  * at least 80 % of the pitched note time (drum channel left out) lies on the
    signature's scale (minor also allows its raised sixth and seventh);
  * the notes confirm the mode: the signature's key wins the 24-key
    correlation of the note-time histogram with the Krumhansl-Kessler
    profiles, or the lowest note of the final sonority is its tonic and the
    correlation at least prefers it to the relative key.
A file without a signature is never read as C major (that is only a
sequencer's default).
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "midi"))
import smf  # noqa: E402

MAJOR_KK = [6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88]
MINOR_KK = [6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17]
MAJOR_SCALE = {0, 2, 4, 5, 7, 9, 11}
MINOR_SCALE = {0, 2, 3, 5, 7, 8, 10, 9, 11}  # natural plus raised 6th and 7th


def parse(path):
    """Returns (key_sigs, notes): key_sigs as (tick, sf, mi), notes as
    (start_tick, end_tick, pitch) for every non-drum note."""
    _, tracks = smf.chunks(smf.read(path))
    key_sigs = []
    notes = []
    for chunk in tracks:
        active = {}
        try:
            for e in smf.Track(chunk):
                if e.status == 0xFF:
                    if e.meta == 0x59 and e.size >= 2:
                        sf = struct.unpack("b", e.data[0:1])[0]
                        key_sigs.append((e.tick, sf, e.data[1]))
                    continue
                kind = e.status & 0xF0
                ch = e.status & 0x0F
                if e.status in (0xF0, 0xF7) or kind in (0xC0, 0xD0) or ch == 9:
                    continue
                d1 = e.data[0]
                d2 = e.data[1]
                if kind == 0x90 and d2 > 0:
                    active.setdefault((ch, d1), []).append(e.tick)
                elif kind == 0x80 or (kind == 0x90 and d2 == 0):
                    starts = active.get((ch, d1))
                    if starts:
                        notes.append((starts.pop(0), e.tick, d1))
        except IndexError:
            pass  # truncated track: keep what was read
    return key_sigs, notes


def sig_key(sf, mi):
    major_tonic = (sf * 7) % 12
    if mi:
        return (major_tonic + 9) % 12, True
    return major_tonic, False


def pearson(a, b):
    ma = sum(a) / 12.0
    mb = sum(b) / 12.0
    num = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    da = math.sqrt(sum((x - ma) ** 2 for x in a))
    db = math.sqrt(sum((y - mb) ** 2 for y in b))
    return num / max(da * db, 1e-12)


def key_scores(hist):
    scores = {}
    for t in range(12):
        rot = [hist[(i + t) % 12] for i in range(12)]
        scores[(t, False)] = pearson(rot, MAJOR_KK)
        scores[(t, True)] = pearson(rot, MINOR_KK)
    return scores


def judge(path):
    try:
        key_sigs, notes = parse(path)
    except (ValueError, OSError, struct.error) as e:
        return "skip", None, None, 0.0, "unreadable:" + str(e)
    if not notes:
        return "skip", None, None, 0.0, "no-notes"
    if not key_sigs:
        return "skip", None, None, 0.0, "no-signature"
    first_note = min(n[0] for n in notes)
    distinct = {(sf, mi) for _, sf, mi in key_sigs}
    if min(t for t, _, _ in key_sigs) > first_note:
        return "skip", None, None, 0.0, "signature-after-notes"
    if len(distinct) > 1:
        return "skip", None, None, 0.0, "signature-changes"
    sf, mi = key_sigs[0][1], key_sigs[0][2]
    if not -7 <= sf <= 7 or mi not in (0, 1):
        return "skip", None, None, 0.0, "bad-signature"
    tonic, minor = sig_key(sf, mi)
    hist = [0.0] * 12
    for s, e, pitch in notes:
        hist[pitch % 12] += max(e - s, 1)
    total = sum(hist)
    scale = MINOR_SCALE if minor else MAJOR_SCALE
    fit = sum(hist[(tonic + i) % 12] for i in scale) / total
    if fit < 0.80:
        return "skip", tonic, minor, fit, "notes-off-scale"
    scores = key_scores(hist)
    best = max(scores, key=scores.get)
    relative = ((tonic + 3) % 12, False) if minor else ((tonic + 9) % 12, True)
    last_start = max(n[0] for n in notes)
    final = [n for n in notes if n[1] >= last_start]
    final_bass = min(final, key=lambda n: n[2])[2] % 12
    if best == (tonic, minor):
        return "ok", tonic, minor, fit, "profile"
    if final_bass == tonic and scores[(tonic, minor)] > scores[relative]:
        return "ok", tonic, minor, fit, "final-bass"
    return "skip", tonic, minor, fit, "mode-unconfirmed"


def main():
    for path in sys.argv[1:]:
        verdict, tonic, minor, fit, reason = judge(path)
        mode = "" if minor is None else ("minor" if minor else "major")
        t = "" if tonic is None else str(tonic)
        print(f"{verdict}\t{t}\t{mode}\t{fit:.3f}\t{reason}\t{path}")


if __name__ == "__main__":
    main()
