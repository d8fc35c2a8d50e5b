"""Reads Standard MIDI Files for the data-set scripts: the file's tracks and
each track's events, as far as a file cut short still goes."""
import struct
from typing import NamedTuple


def read_varlen(data, pos):
    value = 0
    while True:
        b = data[pos]
        pos += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, pos


def write_varlen(value):
    out = bytearray([value & 0x7F])
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def read(path):
    """The file's bytes from its MThd header on (an RMID file wraps them in
    a RIFF chunk)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] == b"RIFF":
        data = data[data.find(b"MThd"):]
    return data


def chunks(data):
    """Returns (header, tracks) of bytes read(): the MThd chunk and the body
    of every MTrk chunk in order (the last one shorter than it says when the
    file is cut short)."""
    if data[:4] != b"MThd":
        raise ValueError("not a MIDI file")
    pos = 8 + struct.unpack(">I", data[4:8])[0]
    header = data[:pos]
    tracks = []
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        clen = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        if cid == b"MTrk":
            tracks.append(data[pos + 8:pos + 8 + clen])
        pos += 8 + clen
    return header, tracks


class Event(NamedTuple):
    tick: int
    status: int  # 0xFF meta, 0xF0/0xF7 sysex, else a channel status
    meta: int  # a meta event's type, else -1
    data: bytes  # what the track holds of the event's data bytes
    size: int  # how many data bytes the event says it has
    start: int  # offsets in the track of the event's delta time
    end: int  # and of the byte after the event


class Track:
    """The events of one track up to its end-of-track event. Running status
    is applied, so every channel event has its status. A track cut short
    raises IndexError at the first event it cannot read (`tick` is then the
    time of that event, or of the one before when its delta time is cut); an
    event whose data bytes are cut is yielded with what there is of them."""

    def __init__(self, chunk):
        self.chunk = chunk
        self.tick = 0

    def __iter__(self):
        chunk = self.chunk
        self.tick = 0
        status = 0
        p = 0
        while p < len(chunk):
            start = p
            delta, p = read_varlen(chunk, p)
            self.tick += delta
            b = chunk[p]
            if b == 0xFF:
                meta = chunk[p + 1]
                size, p = read_varlen(chunk, p + 2)
                yield Event(self.tick, b, meta, chunk[p:p + size], size, start, p + size)
                if meta == 0x2F:
                    return
            elif b in (0xF0, 0xF7):
                size, p = read_varlen(chunk, p + 1)
                yield Event(self.tick, b, -1, chunk[p:p + size], size, start, p + size)
            else:
                if b & 0x80:
                    status = b
                    p += 1
                size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                yield Event(self.tick, status, -1, chunk[p:p + size], size, start, p + size)
            p += size
