#!/usr/bin/env python3
"""Synthesises the program's two sounds as PCM wave files.

newmail.wav, the announcement: a rising two-note chime with a bell's decay.
alarm.wav, the reminder repeated until the user acknowledges: two quick
pairs of soft alternating beeps, shorter and brighter than the chime.

    make_sounds.py OUTDIR
"""

import math
import struct
import sys
import wave
from pathlib import Path

RATE = 22050


def bell(freq, seconds, start, level):
    """A struck tone: a few inharmonic partials, each decaying on its own."""
    partials = ((1.0, 1.0, 3.2), (2.0, 0.35, 5.0), (2.76, 0.18, 7.5), (5.4, 0.06, 11.0))
    out = []
    for n in range(int(seconds * RATE)):
        t = n / RATE
        attack = min(1.0, t / 0.004)
        v = sum(a * math.exp(-t * d) * math.sin(2 * math.pi * freq * m * t) for m, a, d in partials)
        out.append((start + n, level * attack * v))
    return out


def beep(freq, seconds, start, level):
    """A short soft tone with rounded ends, so it does not click."""
    count = int(seconds * RATE)
    out = []
    for n in range(count):
        t = n / RATE
        envelope = math.sin(math.pi * n / count) ** 0.6
        v = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(2 * math.pi * 2 * freq * t)
        out.append((start + n, level * envelope * v))
    return out


def mix(length_seconds, *voices):
    samples = [0.0] * int(length_seconds * RATE)
    for voice in voices:
        for i, v in voice:
            if i < len(samples):
                samples[i] += v
    # Fade the last 20 ms so the file ends in silence.
    tail = int(0.02 * RATE)
    for k in range(tail):
        samples[-1 - k] *= k / tail
    return samples


def write(path, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = 0.7 * 32767 / peak
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(round(s * scale))) for s in samples))


def new_mail():
    g5, c6 = 783.99, 1046.50
    return mix(0.9, bell(g5, 0.9, 0, 1.0), bell(c6, 0.75, int(0.15 * RATE), 0.9))


def alarm():
    hi, lo = 1318.51, 987.77  # E6, B5
    voices = []
    at = 0.0
    for pair in range(2):
        for freq in (hi, lo):
            voices.append(beep(freq, 0.09, int(at * RATE), 1.0))
            at += 0.11
        at += 0.12
    return mix(at, *voices)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    write(out / "newmail.wav", new_mail())
    write(out / "alarm.wav", alarm())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
