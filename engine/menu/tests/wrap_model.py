#!/usr/bin/env python3
"""Independent model of the text window's word wrap.

Usage: wrap_model.py TEXT AVAILABLE CHAR_WIDTH
TEXT is UTF-8 with \\n and \\r written as escapes; every character is CHAR_WIDTH wide and a line may be AVAILABLE
wide. Prints one wrapped line a row, a carriage return shown as \\r.
"""
import sys


def breaks(chars, available, char_width):
    """First pass: turns spaces into line feeds or inserts line feeds, in place."""
    start = -1  # the last line feed before the current line
    brk = -1  # the last space, line feed or end seen in the line
    i = 0
    while i <= len(chars):
        piece = i - start - 1
        at_end_of_word = i == len(chars) or chars[i] in (" ", "\n")
        if piece > 0 and piece * char_width > available:
            if brk <= start:
                chars.insert(i, "\n")
                start = brk = i
            elif at_end_of_word:
                chars[brk] = "\n"
                start = brk
            else:
                i += 1
                continue
            i = start + 1
            continue
        if at_end_of_word:
            brk = i
        if i < len(chars) and chars[i] == "\n":
            start = i
        i += 1


def lines_of(text):
    """Second pass: cuts the text at line feeds and just after carriage returns."""
    out = []
    while text:
        text = text.lstrip("\r")
        if not text:
            break
        if text[0] == "\n":
            text = text[1:]
            continue
        cut = len(text)
        if "\n" in text:
            cut = text.index("\n")
        if "\r" in text:
            cut = min(cut, text.index("\r") + 1)
        out.append(text[:cut])
        text = text[cut:]
    return out


def main():
    text = sys.argv[1].replace("\\n", "\n").replace("\\r", "\r")
    available, char_width = float(sys.argv[2]), float(sys.argv[3])
    chars = list(text)
    breaks(chars, available, char_width)
    for line in lines_of("".join(chars)):
        print(line.replace("\r", "\\r"))


if __name__ == "__main__":
    main()
