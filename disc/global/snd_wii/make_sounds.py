#!/usr/bin/env python3
''''exec python3 "$0" "$@" # '''
__doc__ = """Writes the generated PCM of the title music, the score's tick and the launcher's shot (22,050 Hz,
16-bit mono) beside this script, with nothing but the standard library:
python3 disc/global/snd_wii/make_sounds.py"""

import argparse
import math
import os
import struct
import wave

RATE = 22050
HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, samples):
    with wave.open(os.path.join(HERE, name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


def note(hz, seconds, volume):
    n = int(RATE * seconds)
    # A soft attack and a decay, so notes do not click where they meet.
    return [volume * math.sin(2 * math.pi * hz * i / RATE) * min(1.0, i / 200.0) * (1.0 - i / n) for i in range(n)]


def title_music():
    # Two bars of an arpeggio that loops: A minor, then F major.
    out = []
    for hz in (220.0, 261.63, 329.63, 440.0, 174.61, 220.0, 261.63, 349.23):
        out += note(hz, 0.25, 0.3)
    return out


def tick():
    # A 12 ms click and the silence after it: looped while the score rolls,
    # it ticks 16 times a second.
    n = int(RATE * 0.012)
    click = [0.5 * (1.0 if (i * 3000 // RATE) % 2 == 0 else -1.0) * (1.0 - i / n) for i in range(n)]
    return click + [0.0] * (int(RATE / 16) - n)


def launch():
    # A 0.15 s thump: a tone falling from 220 to 70 Hz under a short burst
    # of rattle, at half the loudness of a hit's click, so the hit stays
    # the louder sound.
    n = int(RATE * 0.15)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / n
        phase += 2 * math.pi * (220.0 - 150.0 * t) / RATE
        rattle = 0.5 * (1.0 if (i * 1700 // RATE) % 2 == 0 else -1.0) * max(0.0, 1.0 - 6.0 * t)
        out.append(0.3 * (math.sin(phase) + rattle) * min(1.0, i / 40.0) * (1.0 - t) ** 2)
    return out


if __name__ == "__main__":
    argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter).parse_args()
    write("title_music.wav", title_music())
    write("tick.wav", tick())
    write("launch.wav", launch())
