"""pandas in, pandas out: the results keep the index (and columns) of their arguments."""

import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import valdenta
from conftest import assert_same_bits
from test_weather import FIXTURE, SITE

HOURS = pd.date_range("2024-08-01 01:00", periods=5, freq="h", name="time")
TA = [22.2, 25.0, -237.3, 30.5, 18.0]  # one division by zero


def test_series_give_series_with_their_index():
    Ta = pd.Series(TA, index=HOURS)
    Sd = pd.Series([0.0, 150.0, 600.0, 900.0, 300.0], index=HOURS)
    d = valdenta.DEFAULTS
    r = valdenta.solve(Ta, d["Rh"], d["U"], d["P"], d["Albedo"], d["Ch"], d["Beta"], Sd, d["Ld"],
                       d["G"])
    plain = valdenta.solve(Ta.values, d["Rh"], d["U"], d["P"], d["Albedo"], d["Ch"], d["Beta"],
                           Sd.values, d["Ld"], d["G"])
    for name, value, expected in zip(r._fields, r, plain):
        assert isinstance(value, pd.Series) and value.index.equals(HOURS), name
        assert value.name == name
        assert_same_bits(value.to_numpy(dtype=float), expected.astype(float), name)
    assert r.status[HOURS[2]] == valdenta.DIVIDE_BY_ZERO
    table = pd.DataFrame(r._asdict())  # one table of the results, indexed by time
    assert table.index.equals(HOURS) and list(table.columns) == list(r._fields)


def test_data_frames_give_data_frames_and_formulas_follow():
    stations = pd.Index(["館林", "熊谷"], name="station")
    Ta = pd.DataFrame(np.column_stack([TA, np.add(TA, 1.0)]), index=HOURS, columns=stations)
    r = valdenta.solve(**{**valdenta.DEFAULTS, "Ta": Ta})
    assert isinstance(r.Ts, pd.DataFrame) and r.Ts.shape == (5, 2)
    assert r.Ts.index.equals(HOURS) and r.Ts.columns.equals(stations)
    assert_same_bits(r.Ts["熊谷"].to_numpy(),
                     valdenta.solve(**{**valdenta.DEFAULTS, "Ta": np.add(TA, 1.0)}).Ts)
    esat = valdenta.getEsat(Ta["館林"])
    assert isinstance(esat.value, pd.Series) and esat.value.index.equals(HOURS)
    assert esat.status[HOURS[2]] == valdenta.DIVIDE_BY_ZERO


@pytest.mark.parametrize("Ta, Rh, message", [
    # Labels in another order would pair the wrong hours.
    (pd.Series(TA, index=HOURS), pd.Series(60.0, index=HOURS[::-1]), "different labels"),
    (pd.Series(TA, index=HOURS), pd.DataFrame({"a": [60.0] * 5}, index=HOURS), "different labels"),
    (pd.Series(TA, index=HOURS), np.full((3, 5), 60.0), r"shape \(3, 5\), not to the shape \(5,\)"),
])
def test_pandas_arguments_must_share_their_labels(Ta, Rh, message):
    with pytest.raises(ValueError, match=message):
        valdenta.solve(**{**valdenta.DEFAULTS, "Ta": Ta, "Rh": Rh})


def test_estimates_of_series_are_series():
    ds = valdenta.read_jma(FIXTURE).isel(station=0, time=slice(0, 48))
    table = ds[["Ta", "Rh", "U", "sunshine"]].to_dataframe()
    sd = valdenta.sd_from_sunshine(table.sunshine, table.index, **SITE)
    et0 = valdenta.et0_hourly(table.Ta, table.Rh, table.U, sd, table.index, **SITE)
    assert isinstance(et0, pd.Series) and et0.index.equals(table.index)
    labelled = valdenta.et0_hourly(ds.Ta, ds.Rh, ds.U,
                                   valdenta.sd_from_sunshine(ds.sunshine, ds.time, **SITE),
                                   ds.time, **SITE)
    assert_same_bits(et0.to_numpy(), labelled.values)
    with pytest.raises(TypeError, match="Ta is a DataFrame"):
        valdenta.et0_hourly(table[["Ta"]], table.Rh, table.U, sd, table.index, **SITE)


def test_the_package_works_without_pandas():
    code = ("import sys; sys.modules['pandas'] = None\n"
            "import valdenta\n"
            "print(valdenta.solve(**valdenta.DEFAULTS).passes)")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=False)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "26\n"
