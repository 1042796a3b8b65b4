#!/usr/bin/python3
"""The peer of `valdenta-cli batch` in the benchmark: the same calculation as a
researcher would write it with pandas and numpy, vectorised over all rows.

    numpy_peer.py INPUT.csv OUTPUT.csv

Reads the weather CSV, adds Ea, Qa, Ts, EsTs, QsTs, Su, Lu, Rn, H, LE, Bowen
and Evap with the same formulas, operation order and search (a hunt with a
step of -20 that is reversed and halved, until |R| <= 0.0005), and writes the
table with the shortest round-trip text of every value.  Faults are not
reported: they give NaN or infinity, as numpy does.
"""

import sys

import numpy as np
import pandas as pd

SIGMA = 5.67e-8
MAX_PASSES = 100000


def esat(t):
    return np.power(10.0, 7.5 * t / (t + 237.3)) * 6.1078


def specific_humidity(e, p):
    r = e / p
    return (0.622 * r) / (1 - 0.378 * r)


def solve(avail, u, ta, qa, p, ch, beta):
    cp = 0.05 * ta + 1005
    e = (p * qa) / (0.378 * qa + 0.622)
    rho = 1.293 * (273.15 / (ta + 273.15)) * (p / 1013.25) * (1 - (e / p) * 0.378)
    lv = 2500000 - 2400 * ta
    t = ta + 10
    step = np.full(t.shape, -20.0)
    lu, h, le = (np.full(t.shape, np.nan) for _ in range(3))
    active = np.arange(t.size)
    for _ in range(MAX_PASSES):
        if active.size == 0:
            break
        ta_, t_, step_ = ta[active], t[active], step[active]
        qs = specific_humidity(esat(t_), p[active])
        k = t_ + 273.15
        lu_ = k * SIGMA * k * k * k
        h_ = cp[active] * rho[active] * ch[active] * u[active] * (t_ - ta_)
        le_ = lv[active] * rho[active] * beta[active] * ch[active] * u[active] * (qs - qa[active])
        r = avail[active] - lu_ - h_ - le_
        step_ = np.where(r * step_ < 0, step_ * -0.5, step_)
        closed = ~(np.abs(r) > 0.0005)
        done = active[closed]
        lu[done], h[done], le[done] = lu_[closed], h_[closed], le_[closed]
        t[active] = t_ + step_
        step[active] = step_
        active = active[~closed]
    ts = np.sqrt(np.sqrt(lu / SIGMA)) - 273.15
    return ts, lu, h, le


def main():
    table = pd.read_csv(sys.argv[1], float_precision="round_trip")
    ta, rh, u, p = (table[c].to_numpy(float) for c in ("Ta", "Rh", "U", "P"))
    albedo, ch, beta = (table[c].to_numpy(float) for c in ("Albedo", "Ch", "Beta"))
    sd, ld, g = (table[c].to_numpy(float) for c in ("Sd", "Ld", "G"))
    with np.errstate(all="ignore"):
        ea = esat(ta) * (rh * 0.01)
        qa = specific_humidity(ea, p)
        su = sd * albedo
        avail = sd - su + ld - g
        ts, lu, h, le = solve(avail, u, ta, qa, p, ch, beta)
        es_ts = esat(ts)
        qs_ts = specific_humidity(es_ts, p)
        rn = sd + ld - su - lu
        bowen = np.where(le == 0, -999.0, h / le)
        evap = le * 3600 * 24 / (2500000 - 2400 * ta)
    derived = dict(Ea=ea, Qa=qa, Ts=ts, EsTs=es_ts, QsTs=qs_ts, Su=su, Lu=lu, Rn=rn, H=h, LE=le,
                   Bowen=bowen, Evap=evap)
    for name, values in derived.items():
        table[name] = values
    table.to_csv(sys.argv[2], index=False)


main()
