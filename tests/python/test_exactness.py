"""valdenta.solve against the command line's batch on the same rows, bit for bit.

The batch writes each value as the shortest text that reads back exactly, so
float() of its text is the double it computed; its status text maps to one
status code.
"""

import csv
import io
import os
import pathlib
import subprocess

import numpy as np
import pytest

import valdenta
from conftest import assert_same_bits

CLI = os.environ.get("VALDENTA_CLI")
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"

pytestmark = pytest.mark.skipif(not CLI, reason="VALDENTA_CLI names no valdenta-cli to compare with")

FAULT_TEXTS = {
    "ok": valdenta.OK,
    "浮動小数点ｴﾗｰ: ｾﾞﾛによる除算.": valdenta.DIVIDE_BY_ZERO,
    "浮動小数点ｴﾗｰ: ｵｰﾊﾞｰﾌﾛｰ.": valdenta.OVERFLOW,
    "無効な浮動小数点操作.": valdenta.INVALID,
}


def status_code(text):
    if text in FAULT_TEXTS:
        return FAULT_TEXTS[text]
    if text.startswith("地表面温度が収束しませんでした"):
        return valdenta.NO_CONVERGENCE
    if " is refused (accepted: " in text:
        return valdenta.OUT_OF_RANGE
    raise AssertionError(f"unexpected batch status {text!r}")


def batch(csv_text):
    """The rows of `valdenta-cli batch` on csv_text, as dicts of cell texts."""
    run = subprocess.run([CLI, "batch", "-"], input=csv_text.encode(), capture_output=True,
                         check=False)
    assert run.returncode in (0, 3), run.stderr.decode()
    return list(csv.DictReader(io.StringIO(run.stdout.decode("utf-8"))))


def compare(csv_text):
    rows = batch(csv_text)
    inputs = [np.array([float(r[name]) for r in rows]) for name in valdenta.INPUTS]
    result = valdenta.solve(*inputs, threads=2)
    expected_status = np.array([status_code(r["status"]) for r in rows])
    np.testing.assert_array_equal(result.status, expected_status)
    ok = expected_status == valdenta.OK
    no_evaporation = np.array([r["LE"] != "" and float(r["LE"]) == 0 for r in rows])
    for name in valdenta.RESULTS:
        expected = np.array([float(r[name]) if r[name] else np.nan for r in rows])
        if name == "Bowen":  # the batch's -999 for LE = 0 is NaN in Python
            assert (expected[no_evaporation] == -999).all()
            expected[no_evaporation] = np.nan
        assert_same_bits(getattr(result, name)[ok], expected[ok], name)
        assert np.isnan(getattr(result, name)[~ok]).all(), name
    return expected_status


def test_hourly_example_equals_batch():
    statuses = compare((EXAMPLES / "hourly.csv").read_text())
    assert statuses.size == 24 and (statuses == valdenta.OK).all()


EDGE_ROWS = """Ta,Rh,U,P,Albedo,Ch,Beta,Sd,Ld,G
-237.3,60,2,1013.2,0.1,0.001,0.2,300,300,50
15,60,2,1013.2,0.1,0.001,0.2,1e308,1e308,50
15,60,2,1013.2,0.1,0.001,0.2,+INF,300,50
-240,60,2,1013.2,0.1,0.001,0.2,300,300,50
+NAN,60,2,1013.2,0.1,0.001,0.2,300,300,50
15,60,0,1013.2,0.1,0.001,0.2,300,300,1000
15,60,2,1013.2,0.1,0,0.2,300,300,1000
15,100.0000001,2,1013.2,0.1,0.001,0.2,300,300,50
15,60,2,0,0.1,0.001,0.2,300,300,50
15,60,-0.0,1013.2,0.1,0.001,0,300,300,50
15,60,2,1013.2,+NAN,0.001,0.2,300,300,50
15,60,2,+INF,0.1,0.001,0.2,300,300,50
15,60,2,1013.2,1.01,0.001,0.2,300,300,50
15,60,2,1013.2,0.1,1.5,0.2,300,300,50
15,60,2,1013.2,0.1,0.001,-1,300,300,50
30,20,5,1013.2,0.2,0.005,1,100,300,0
15,60,2,1013.2,0.1,0.001,0.2,300,300,50
"""


def test_faulting_and_refused_rows_fail_alike():
    statuses = compare(EDGE_ROWS)
    # Every way to fail is among the rows.
    assert set(statuses) == set(valdenta.STATUS_NAMES)


def test_random_rows_equal_batch():
    rng = np.random.default_rng(20240701)
    n = 3000
    columns = {
        "Ta": rng.uniform(-40, 45, n),
        "Rh": rng.uniform(-5, 105, n),  # some refused
        "U": rng.uniform(0, 15, n),
        "P": rng.uniform(500, 1050, n),
        "Albedo": rng.uniform(0, 1, n),
        "Ch": rng.uniform(0, 0.01, n),
        "Beta": rng.uniform(0, 1.2, n),
        "Sd": rng.uniform(0, 1100, n),
        "Ld": rng.uniform(150, 450, n),
        "G": rng.uniform(-100, 200, n),
    }
    columns["U"][::97] = 0.0  # no wind: zero fluxes, or no balance with energy to lose
    text = io.StringIO()
    text.write(",".join(valdenta.INPUTS) + "\n")
    for i in range(n):
        text.write(",".join(repr(float(columns[name][i])) for name in valdenta.INPUTS) + "\n")
    statuses = compare(text.getvalue())
    assert (statuses == valdenta.OK).sum() > n // 2
    assert (statuses == valdenta.OUT_OF_RANGE).sum() > 0
