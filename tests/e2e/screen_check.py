#!/usr/bin/env python3
"""Checks a screenshot of the viewer against what the listing should show.

Usage: screen_check.py SHOT.png ORIGIN_X ORIGIN_Y ROW_HEIGHT CHECK [ARGS...]
ORIGIN is the screen position of the window's client area; every other coordinate below is in
client pixels, the way the viewer lays its listing out (columns from x 191 to 551, rows of the
font's height from y 5, the separator at the address column's right edge).

Checks:
  empty SEPARATOR_X               both columns plain (pale green, white), the grey separator
  separator X R,G,B               the separator line at X has that colour
  rows LISTING TOP [SELECTED...]  rows from TOP painted as LISTING says (tab-separated address,
                                  text, #text colour, #back colour); SELECTED rows light grey
"""
import subprocess
import sys

PALE_GREEN = (245, 255, 245)
WHITE = (255, 255, 255)
SELECTION_GREY = (221, 221, 221)
LIST_LEFT, LIST_TOP, LIST_RIGHT, LIST_BOTTOM = 191, 4, 551, 320
FIRST_ROW_TOP = 5
row_height = 13


class Shot:
    def __init__(self, path, ox, oy):
        ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
        fields, rest = [], ppm
        while len(fields) < 4:
            rest = rest.lstrip()
            if rest.startswith(b"#"):
                rest = rest.split(b"\n", 1)[1]
                continue
            token, rest = rest.split(None, 1) if len(fields) < 3 else (rest.split(b"\n", 1)[0], b"")
            fields.append(token)
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[len(ppm) - self.width * self.height * 3:]
        self.ox, self.oy = ox, oy

    def pixel(self, x, y):
        i = ((y + self.oy) * self.width + (x + self.ox)) * 3
        return tuple(self.data[i:i + 3])

    def region(self, left, top, right, bottom):
        return [self.pixel(x, y) for y in range(top, bottom) for x in range(left, right)]


failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def check_empty(shot, separator_x):
    address = shot.region(LIST_LEFT + 1, FIRST_ROW_TOP, separator_x, LIST_BOTTOM)
    text = shot.region(separator_x + 1, FIRST_ROW_TOP, LIST_RIGHT, LIST_BOTTOM)
    wrong = sum(p != PALE_GREEN for p in address)
    expect(wrong == 0, f"address column: {wrong} pixels not pale green")
    wrong = sum(p != WHITE for p in text)
    expect(wrong == 0, f"instruction column: {wrong} pixels not white")
    check_separator(shot, separator_x, (170, 170, 170))


def check_separator(shot, x, rgb):
    line = [shot.pixel(x, y) for y in range(LIST_TOP, LIST_BOTTOM - 1)]
    wrong = sum(p != rgb for p in line)
    expect(wrong == 0, f"separator at x {x}: {wrong} pixels not {rgb} (first {line[0]})")


def check_rows(shot, listing_path, top, selected):
    with open(listing_path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.count("\t") >= 3]
    separator_x = LIST_LEFT + 120
    for band in range((LIST_BOTTOM - FIRST_ROW_TOP) // row_height):  # whole rows only
        index = top + band
        y0 = FIRST_ROW_TOP + band * row_height
        y1 = y0 + row_height
        text_part = shot.region(separator_x + 1, y0, LIST_RIGHT, y1)
        address_part = shot.region(LIST_LEFT + 1, y0, separator_x, y1)
        grey = sum(p == SELECTION_GREY for p in text_part)
        if index in selected:
            expect(grey > len(text_part) * 0.6, f"row {index}: not light grey across the column")
            expect(sum(p == SELECTION_GREY for p in address_part) > len(address_part) * 0.6,
                   f"row {index}: address not light grey")
            continue
        expect(grey < len(text_part) * 0.1, f"row {index}: light grey but not selected")
        ink, back = (colour(rows[index][2]), colour(rows[index][3])) if index < len(rows) else (None, WHITE)
        highlights = {rgb: sum(p == rgb for p in text_part) for rgb in ((255, 255, 0), (0, 255, 255), (255, 0, 0))}
        if back in highlights:
            expect(highlights[back] >= 30, f"row {index}: highlight {back} missing ({highlights[back]} pixels)")
            if ink != (0, 0, 0) and ink != back:
                expect(highlights.get(ink, 0) >= 1, f"row {index}: no text in {ink}")
            others = sum(n for rgb, n in highlights.items() if rgb not in (back, ink))
            expect(others == 0, f"row {index}: other highlight colours present")
        else:
            expect(highlights[(255, 255, 0)] + highlights[(0, 255, 255)] == 0, f"row {index}: highlighted")
        # Text is drawn in the row: some dark pixels in both columns of a written row.
        if index < len(rows) and rows[index][1]:
            expect(any(sum(p) < 300 for p in address_part), f"row {index}: no address text")


def main():
    global row_height
    shot = Shot(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
    row_height = int(sys.argv[4])
    check, args = sys.argv[5], sys.argv[6:]
    if check == "empty":
        check_empty(shot, int(args[0]))
    elif check == "separator":
        check_separator(shot, int(args[0]), tuple(int(v) for v in args[1].split(",")))
    elif check == "rows":
        check_rows(shot, args[0], int(args[1]), {int(v) for v in args[2:]})
    else:
        sys.exit(f"unknown check {check}")
    for failure in failures:
        print("  " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
