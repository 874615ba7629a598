#!/usr/bin/env python3
"""Writes SIZE bytes of UTF-16LE log lines (no byte-order mark) to PATH,
the same bytes for the same KIND and SEED every time.

  bench/utf16_text.py KIND SEED SIZE PATH

KIND ascii: numbered log lines of ASCII words.
KIND mixed: the same, but three words in eight are not ASCII: one
            accented Latin, one Greek, one Japanese.
"""
import random
import sys

ASCII = ("request served status worker queue cache miss hit timeout retry "
         "user session token read write flush open close ok error slow fast").split()
ACCENTED = "café naïve Straße façade résumé Ærø señor crème über Zürich".split()
GREEK = "λόγος αριθμός δίκτυο σφάλμα χρήστης μνήμη αίτημα".split()
JAPANESE = "日本語 東京 ログ 要求 応答 接続 処理 完了".split()


def line(rng, number, kind):
    words = []
    for k in range(8):
        if kind == "mixed" and k % 8 == 2:
            words.append(rng.choice(ACCENTED))
        elif kind == "mixed" and k % 8 == 4:
            words.append(rng.choice(GREEK))
        elif kind == "mixed" and k % 8 == 6:
            words.append(rng.choice(JAPANESE))
        else:
            words.append(rng.choice(ASCII))
    return f"{number:010d} 2025-06-01T12:00:00Z INFO {' '.join(words)}\n"


def main():
    kind, seed, size, path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    if kind not in ("ascii", "mixed"):
        sys.exit("utf16_text.py: KIND is ascii or mixed")
    rng = random.Random(seed)
    # A block of lines, repeated with new numbers, keeps generation quick.
    lines = [line(rng, 0, kind).split(" ", 1)[1] for _ in range(4096)]
    written = 0
    number = 0
    with open(path, "wb") as f:
        while written < size:
            text = "".join(f"{number + n:010d} {lines[n]}" for n in range(len(lines)))
            data = text.encode("utf-16-le")[: size - written]
            f.write(data)
            written += len(data)
            number += len(lines)


main()
