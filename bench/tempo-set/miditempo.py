#!/usr/bin/env python3
"""Reads a Standard MIDI File's tempo map and metre, and its beat grid.

Usage: miditempo.py [--beats SECONDS] FILE...
       miditempo.py --cut SECONDS FILE OUT
Prints one tab-separated line per file:
  verdict  bpm  beats_per_bar  reason  file
verdict is "ok" when the tempo can be trusted, otherwise "skip". With
--beats, an "ok" line is followed by one line "beats<TAB>t,t,..." holding
the beat times (seconds, with a trailing "*" on each downbeat) up to that
many seconds, or up to the last note if the piece ends sooner.

A tempo is trusted only when:
  * the file counts ticks per quarter note (not SMPTE time);
  * it has a single tempo up to its last note (no tempo event means the
    format's 120 quarter notes a minute);
  * it has a single time signature up to its last note (none means 4/4), whose
    beat is plain: x/4 beats in quarters, x/2 in halves, 6/8, 9/8 and 12/8 in
    dotted quarters; any other metre (3/8, 5/8, 7/8 ...) is left out;
  * the beat tempo lies within 40..240 BPM (the span of tempo markings;
    outside it a Q: field or tempo event is more likely a typing slip).
The beat grid counts from tick 0 (where the signature stands), bar lines
every beats_per_bar beats, except in a file abc2midi wrote: abc2midi starts
a tune at its first note, so a tune that opens with a pickup (an anacrusis,
say one quaver before the first bar line of a jig) has its bar lines, and
its beats, a fraction of a beat after tick 0; so has every bar after one
whose notes do not fill it. There the grid follows the bar lines abc2midi
stressed (see bar_lines()): each bar's beats count from its own bar line,
and the beats of a pickup count back from the first full bar.
--cut writes a trusted file's first SECONDS to OUT (every track ends there),
so that rendering an excerpt does not render the whole piece.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "midi"))
import smf  # noqa: E402


def parse(path):
    """Returns (division, tempos, sigs, last_note_tick, notes, from_abc):
    tempos as (tick, microseconds per quarter), sigs as (tick, numerator,
    denominator), notes as (tick, channel, velocity) of every note-on, and
    whether abc2midi wrote the file (it names its tracks "note track",
    "gchord track" ...)."""
    data = smf.read(path)
    _, tracks = smf.chunks(data)
    division = struct.unpack(">H", data[12:14])[0]
    tempos = []
    sigs = []
    last_note = -1
    notes = []
    from_abc = False
    for chunk in tracks:
        try:
            for e in smf.Track(chunk):
                if e.status == 0xFF:
                    body = e.data
                    if e.meta == 0x51 and e.size == 3:
                        tempos.append((e.tick, (body[0] << 16) | (body[1] << 8) | body[2]))
                    elif e.meta == 0x58 and e.size >= 2:
                        sigs.append((e.tick, body[0], 1 << body[1]))
                    elif e.meta == 0x01 and body == b"note track":
                        from_abc = True
                elif e.status & 0xF0 == 0x90 and e.data[1] > 0:
                    last_note = max(last_note, e.tick)
                    notes.append((e.tick, e.status & 0x0F, e.data[1]))
        except IndexError:
            pass  # truncated track: keep what was read
    notes.sort()
    return division, tempos, sigs, last_note, notes, from_abc


def judge(path):
    """Returns (verdict, bpm, beats_per_bar, reason, seconds_per_beat)."""
    try:
        division, tempos, sigs, last_note, _, _ = parse(path)
    except (ValueError, OSError, struct.error) as e:
        return "skip", 0.0, 0, "unreadable:" + str(e), 0.0
    if division & 0x8000 or division == 0:
        return "skip", 0.0, 0, "smpte-time", 0.0
    if last_note < 0:
        return "skip", 0.0, 0, "no-notes", 0.0
    used = {u for t, u in tempos if t <= last_note}
    if not tempos or min(t for t, _ in tempos) > 0:
        used.add(500000)  # the format's tempo until the first tempo event
    if len(used) > 1:
        return "skip", 0.0, 0, "tempo-changes", 0.0
    metres = {(n, d) for t, n, d in sigs if t <= last_note} or {(4, 4)}
    if len(metres) > 1:
        return "skip", 0.0, 0, "metre-changes", 0.0
    num, den = metres.pop()
    if den == 4:
        quarters, per_bar = 1.0, num
    elif den == 2:
        quarters, per_bar = 2.0, num
    elif den == 8 and num in (6, 9, 12):
        quarters, per_bar = 1.5, num // 3
    else:
        return "skip", 0.0, 0, f"metre-{num}/{den}", 0.0
    uspq = used.pop()
    bpm = 60e6 / uspq / quarters
    if not 40.0 <= bpm <= 240.0:
        return "skip", bpm, per_bar, "tempo-out-of-range", 0.0
    return "ok", bpm, per_bar, f"{num}/{den}", 60.0 / bpm


def cut(path, seconds, out):
    """Writes the file's first `seconds` (at its one tempo) to `out`: every
    track stops at that tick, so that rendering skips the rest."""
    data = smf.read(path)
    if judge(path)[0] != "ok":
        raise ValueError("no trusted tempo")
    header, tracks = smf.chunks(data)
    division, tempos, _, _, _, _ = parse(path)
    uspq = tempos[0][1] if tempos else 500000  # one tempo throughout
    limit = int(seconds * 1e6 / uspq * division)
    out_data = bytearray(header)
    for chunk in tracks:
        kept = bytearray()
        last = 0  # tick of the last event kept
        track = smf.Track(chunk)
        try:
            for e in track:
                if e.tick > limit:
                    break
                last = e.tick
                if e.meta == 0x2F:
                    break  # the cut's own end of track replaces it
                kept += chunk[e.start:e.end]
        except IndexError:
            # An event cut short is dropped, but the cut counts from its time.
            if track.tick <= limit:
                last = track.tick
        # At the cut, every channel's sound stops (else held notes would
        # ring on), then the track ends.
        kept += smf.write_varlen(limit - last)
        for ch in range(16):
            kept += (b"" if ch == 0 else b"\x00") + bytes((0xB0 | ch, 0x78, 0))
        kept += b"\x00\xff\x2f\x00"
        out_data += b"MTrk" + struct.pack(">I", len(kept)) + kept
    with open(out, "wb") as f:
        f.write(out_data)


def bar_lines(notes, division, spb_ticks, horizon):
    """The bar lines (ticks) of a tune abc2midi wrote, from its stresses:
    abc2midi plays the first note of every bar loudest ("%%MIDI beat", by
    default velocity 105 against 95 and 80). The stressed notes are those
    of the loudest velocity on the channel of the tune's first note, up to
    `horizon` ticks; grace notes and spread chords a few ticks after a bar
    line are the same bar line; each is put on the nearest 96th of a
    quarter note (abc2midi delays notes by a tick or so)."""
    if not notes:
        return []
    channel = notes[0][1]
    voice = [(t, v) for t, c, v in notes if c == channel and t <= horizon]
    loudest = max(v for _, v in voice)
    step = max(1, division // 96)
    lines = []
    for t, v in voice:
        if v != loudest:
            continue
        t = round(t / step) * step
        if not lines or t - lines[-1] >= spb_ticks / 4:
            lines.append(t)
    return lines


def grid(path, spb, per_bar, until):
    """The beat grid up to `until` seconds: (seconds, is_downbeat) pairs."""
    division, tempos, _, last_note, notes, from_abc = parse(path)
    tick_seconds = (tempos[0][1] if tempos else 500000) / 1e6 / division
    # No beat after the last note: a piece that ends within the excerpt
    # leaves silence, or a last chord ringing, where nothing marks a beat.
    until = min(until, last_note * tick_seconds + spb / 4)
    beat = spb / tick_seconds  # ticks
    horizon = until / tick_seconds
    lines = bar_lines(notes, division, beat, horizon) if from_abc else []
    if not lines:
        return [(k * spb, k % per_bar == 0) for k in range(int(until / spb) + 2) if k * spb <= until]
    if len(lines) > 1 and lines[1] - lines[0] < per_bar * beat - beat / 4:
        lines = lines[1:]  # the first bar is a pickup
    out = []
    # Before the first bar line: its beats counted back to the start.
    first = lines[0] * tick_seconds
    k = 1
    while first - k * spb > -spb / 4:
        out.append((max(0.0, first - k * spb), False))
        k += 1
    out.reverse()
    for i, line in enumerate(lines):
        start = line * tick_seconds
        end = lines[i + 1] * tick_seconds - spb / 4 if i + 1 < len(lines) else until + spb / 4
        k = 0
        while start + k * spb < end and start + k * spb <= until:
            out.append((start + k * spb, k % per_bar == 0))
            k += 1
    return out


def main():
    args = sys.argv[1:]
    if args[:1] == ["--cut"]:
        cut(args[2], float(args[1]), args[3])
        return
    beats_until = None
    if args[:1] == ["--beats"]:
        beats_until = float(args[1])
        args = args[2:]
    for path in args:
        verdict, bpm, per_bar, reason, spb = judge(path)
        print(f"{verdict}\t{bpm:.4f}\t{per_bar}\t{reason}\t{path}")
        if verdict == "ok" and beats_until is not None:
            times = [f"{t:.4f}" + ("*" if down else "") for t, down in grid(path, spb, per_bar, beats_until)]
            print("beats\t" + ",".join(times))


if __name__ == "__main__":
    main()
