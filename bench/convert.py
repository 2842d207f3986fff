"""What a user might write instead of scoreconv: the conversion with csv.

Usage: python3 convert.py GAME STAMP
"""
import csv
import os
import sys


def number_text(score):
    whole = int(score)
    return ("-" if score < 0 else " ") + str(abs(whole)) + " "


def main():
    game, stamp = sys.argv[1], sys.argv[2]
    out = sys.stdout
    with open(game + ".SCO", newline="", encoding="latin-1") as source, \
            open(game + ".BKP", "w", newline="", encoding="latin-1") as bkp, \
            open(game + ".EXP", "w", newline="", encoding="latin-1") as exp:
        for row in csv.reader(source, skipinitialspace=True):
            if not row:
                continue
            name = row[0].strip().ljust(30)
            text = number_text(float(row[1]))
            bkp.write(f"{name},{text}\r\n")
            exp.write(f"{name},{text},{stamp}\r\n")
            out.write(f"{name}{'':12}{text:<14}{stamp}\n")
    os.replace(game + ".EXP", game + ".SCO")


if __name__ == "__main__":
    main()
