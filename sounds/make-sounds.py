#!/usr/bin/env python3
"""Writes the eleven event sounds: short, soft tones with smooth envelopes.

Run from anywhere: python3 sounds/make-sounds.py [output folder]
Only the standard library is used, so the files can be rebuilt on any machine.
"""
import math
import os
import struct
import sys
import wave

RATE = 22050


def note(name):
    """Frequency of a note such as "A4" or "C#5"."""
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semis = names[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        semis += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        semis -= 1
        rest = rest[1:]
    octave = int(rest)
    return 440.0 * 2 ** ((semis + 12 * (octave - 4)) / 12)


def tone(freq, seconds, volume=0.35, attack=0.01, release=0.08, bell=False):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t / attack) if attack > 0 else 1.0
        tail = seconds - t
        if tail < release:
            env *= max(0.0, tail / release)
        if bell:
            env *= math.exp(-3.5 * t / seconds)
        # A soft timbre: the fundamental with a little second and third harmonic.
        s = (math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
             + 0.08 * math.sin(6 * math.pi * freq * t)) / 1.33
        out.append(volume * env * s)
    return out


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def sequence(notes, length, gap=0.0, **kw):
    out = []
    for n in notes:
        out += tone(note(n), length, **kw)
        if gap:
            out += silence(gap)
    return out


def chord(notes, seconds, **kw):
    parts = [tone(note(n), seconds, **kw) for n in notes]
    return [sum(v) / len(parts) for v in zip(*parts)]


SOUNDS = {
    "Startup.wav": sequence(["C5", "E5", "G5"], 0.12) + chord(["C5", "E5", "G5", "C6"], 0.45, bell=True),
    "Shutdown.wav": sequence(["G5", "E5", "C5"], 0.12) + chord(["C4", "G4", "C5"], 0.4, bell=True),
    "Login.wav": sequence(["E5", "A5"], 0.11) + tone(note("C#6"), 0.3, bell=True),
    "SendMsg.wav": sequence(["A5", "D6"], 0.08) + tone(note("A6"), 0.25, volume=0.28, bell=True),
    "UpdateBook.wav": sequence(["D5", "F#5"], 0.09, gap=0.02) + tone(note("A5"), 0.2, bell=True),
    "AuthFailure.wav": sequence(["E4", "C4"], 0.18, gap=0.03, release=0.05),
    "CommsFailure.wav": sequence(["A4", "F4", "D4"], 0.14, gap=0.02, release=0.05),
    "InvalidPhone.wav": sequence(["B4", "B4"], 0.09, gap=0.06),
    "MsgCharCount.wav": tone(note("F5"), 0.16, bell=True),
    "MsgRecipients.wav": sequence(["G4", "D4"], 0.12, gap=0.03),
    "InvalidChar.wav": tone(note("C5"), 0.08, volume=0.3, release=0.04),
}


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(folder, exist_ok=True)
    for name, samples in SOUNDS.items():
        write(os.path.join(folder, name), samples)
        print(f"{name}: {len(samples) / RATE:.2f} s")


if __name__ == "__main__":
    main()
