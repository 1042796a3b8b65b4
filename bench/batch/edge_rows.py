#!/usr/bin/python3
"""Writes a batch input of hard rows, to compare two builds of the batch
command byte for byte: every kind of floating-point fault, searches that do
not close, non-finite and refused inputs, bad cells and quoting, mixed with
ordinary rows so that faults fall in every position of a block.

    edge_rows.py ROWS [SEED] > edge.csv
"""

import random
import sys

HEADER = "id,Ta,Rh,U,P,Albedo,Ch,Beta,Sd,Ld,G,note"


def ordinary(r):
    return [
        f"{r.uniform(-30, 45):.1f}", f"{r.uniform(5, 100):.1f}", f"{r.uniform(0, 12):.1f}",
        f"{r.uniform(600, 1050):.1f}", f"{r.uniform(0.05, 0.9):.2f}", f"{r.uniform(1e-4, 0.01):.4f}",
        f"{r.uniform(0, 1):.2f}", f"{r.uniform(0, 1100):.1f}", f"{r.uniform(150, 450):.1f}",
        f"{r.uniform(-80, 200):.1f}",
    ]


# Each: a name and a function that changes an ordinary row (Ta, Rh, U, P,
# Albedo, Ch, Beta, Sd, Ld, G) into a hard one.
def edge_kinds():
    def put(**cells):
        names = ["Ta", "Rh", "U", "P", "Albedo", "Ch", "Beta", "Sd", "Ld", "G"]

        def change(row, r):
            for name, value in cells.items():
                row[names.index(name)] = value(r) if callable(value) else value
            return row

        return change

    return [
        ("esat zero divisor", put(Ta="-237.3")),
        ("pow overflow in step 1", put(Ta=lambda r: f"{r.uniform(-243.2, -237.4):.2f}")),
        ("pow overflow times zero humidity", put(Ta="-240", Rh="0")),
        ("absolute zero", put(Ta="-273.15")),
        ("trial at the esat divisor", put(Ta="-247.3")),
        ("no wind, negative available energy", put(U="0", Sd="0", Ld="0", G="10")),
        ("no transfer, negative available energy", put(Ch="0", Sd="0", Ld="0", G="10")),
        ("falls into the pow overflow", put(Ta="-190", U="0", Sd="0", Ld="0", G="1")),
        ("infinite air temperature", put(Ta="+INF")),
        ("minus infinite air temperature", put(Ta="-INF")),
        ("NaN air temperature", put(Ta="+NAN")),
        ("NaN radiation", put(Sd="-NAN")),
        ("infinite radiation", put(Ld="+INF")),
        ("overflowing radiation", put(Sd="1e308", Ld="1e308")),
        ("overflowing transfer", put(U="1e300", Ch="1")),
        ("huge pressure", put(P="1e300", Ta="-273.14999999")),
        ("tiny pressure", put(P="1e-300")),
        ("balance between two doubles", put(Ta="1e7", U="0", Sd="5.67e20", Ld="0", G="0")),
        ("zero efficiency", put(Beta="0")),
        ("no wind", put(U="0")),
        ("refused humidity", put(Rh="150")),
        ("NaN humidity", put(Rh="+NAN")),
        ("not a number", put(P="abc")),
        ("empty cell", put(Albedo="")),
        ("blanks around", put(Ta=" 12.5 ", G="\t-3")),
        ("exponent and sign", put(Ta="+1.25e1", Sd="3E2")),
        ("many digits", put(Ta="15.00000000000000011102230246251565404")),
        ("negative zero", put(Ta="-0.0", Sd="-0")),
        ("subnormal wind", put(U="4.9e-324")),
    ]


def main():
    rows = int(sys.argv[1])
    r = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 12)
    kinds = edge_kinds()
    out = [HEADER]
    for i in range(rows):
        row = ordinary(r)
        note = "ordinary"
        if r.random() < 0.3:
            note, change = kinds[r.randrange(len(kinds))]
            row = change(row, r)
        line = f"{i}," + ",".join(row) + f",{note}"
        shape = r.random()
        if shape < 0.01:
            line += ",surplus"
        elif shape < 0.02:
            line = line.rsplit(",", 2)[0]  # a cell short
        elif shape < 0.025:
            line = f'{i},"{row[0]}",' + ",".join(row[1:]) + ',"quoted, with ""quotes"""'
        elif shape < 0.027:
            line = f'{i},1"5,' + ",".join(row[1:]) + ",stray quote"
        out.append(line)
    sys.stdout.write("\n".join(out) + "\n")


main()
