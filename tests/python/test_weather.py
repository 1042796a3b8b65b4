"""read_jma, sd_from_sunshine and et0_*: the batch's values, bit for bit, and the book's."""

import csv
import io
import os
import pathlib
import subprocess

import numpy as np
import pytest
import xarray as xr

import valdenta
from conftest import assert_same_bits

FIXTURE = pathlib.Path(__file__).parents[1] / "weather" / "jma" / "automatic-2024-08.csv"
SITE = dict(latitude=36.245, longitude=139.543, elevation=22.0)
CLI = os.environ.get("VALDENTA_CLI")


def test_read_jma_gives_the_inputs_with_units_flags_and_stations():
    ds = valdenta.read_jma(FIXTURE)
    assert ds.sizes == {"time": 744, "station": 1}
    assert list(ds.station.values) == ["館林"]
    assert ds.attrs["interval"] == "hour"
    # The first row ends 01:00 JST; the last hour is written 2024/9/1 00:00:00.
    assert ds.time.values[0] == np.datetime64("2024-08-01T01:00")
    assert ds.time.values[-1] == np.datetime64("2024-09-01T00:00")
    assert {v: ds[v].attrs["units"] for v in ("Ta", "Rh", "U", "sunshine")} == {
        "Ta": "degC", "Rh": "%", "U": "m s-1", "sunshine": "h"}
    assert "Sd" not in ds and "P" not in ds  # an automatic station
    assert ds.Ta.values[0, 0] == 22.2
    assert ds.Ta_quality.dtype == np.int8 and (ds.Ta_quality == 8).all()
    # Night sunshine is an empty cell with quality 8: a true 0.
    assert ds.sunshine.values[0, 0] == 0.0


@pytest.mark.skipif(not CLI, reason="VALDENTA_CLI names no valdenta-cli to compare with")
def test_estimates_are_the_batchs_bit_for_bit():
    ds = valdenta.read_jma(FIXTURE)
    out = subprocess.run(
        [CLI, "batch", str(FIXTURE), "--set", "Albedo=0.2", "--set", "Ch=0.005", "--set",
         "Beta=0.3", "--latitude", "36.245", "--longitude", "139.543", "--elevation", "22",
         "--sd-from-sunshine", "--ld-from-sunshine", "--g-model", "fraction"],
        check=True, capture_output=True, text=True).stdout
    rows = list(csv.DictReader(io.StringIO(out)))
    batch_sd = np.array([float(r["Sd"]) for r in rows])
    batch_et0 = np.array([float(r["ET0"]) if r["ET0"] else np.nan for r in rows])

    sd = valdenta.sd_from_sunshine(ds.sunshine, ds.time, **SITE)
    assert isinstance(sd, xr.DataArray) and sd.dims == ("station", "time")
    assert_same_bits(sd.values[0], batch_sd, "Sd")
    # P as the batch has it: not measured, so eq. 7 from the elevation.
    et0 = valdenta.et0_hourly(ds.Ta, ds.Rh, ds.U, sd, ds.time, **SITE)
    assert_same_bits(et0.values[0], batch_et0, "ET0")
    assert np.isnan(et0.values[0, :4]).all() and not np.isnan(et0.values[0, 4:]).any()


def test_hourly_et0_of_the_books_example():
    # FAO-56 Example 19: N'Diaye, 1 October, 14-15 h and 02-03 h (the night
    # after a clear evening), wind at 2 m; 2.450 MJ/m² in the hour.
    place = dict(latitude=16 + 13 / 60, longitude=-16.25, elevation=8.0, wind_height=2.0,
                 zone_meridian=-15.0)
    times = np.array(["2023-09-30T16:00", "2023-10-01T03:00", "2023-10-01T15:00"],
                     dtype="datetime64[m]")
    # The evening hour 15-16 h of the day before, at Rs/Rso = 0.8, gives the
    # night its ratio: a full hour of sunshine is Rs = 0.75 Ra, Rso (0.75 + 2e-5 z) Ra.
    clear = valdenta.sd_from_sunshine(1.0, times[0], **{k: place[k] for k in (
        "latitude", "longitude", "elevation", "zone_meridian")}) / 0.75 * (0.75 + 2e-5 * 8)
    et0 = valdenta.et0_hourly([30.0, 28.0, 38.0], [60.0, 90.0, 52.0], [2.0, 1.9, 3.3],
                              [0.8 * clear, 0.0, 2.450 / 0.0036], times, **place)
    assert round(float(et0[2]), 2) == 0.63
    assert round(float(et0[1]), 2) == 0.00


def test_daily_et0_takes_the_extremes_when_given():
    day = np.datetime64("2023-07-06")
    common = dict(latitude=50.8, elevation=100.0)
    mean = valdenta.et0_daily(16.9, 73.5, 2.7778, 255.4, day, **common)
    extremes = valdenta.et0_daily(16.9, 73.5, 2.7778, 255.4, day, Tmax=21.5, Tmin=12.3, **common)
    assert 2.5 < mean < 5 and 2.5 < extremes < 5
    assert extremes != mean  # e° of the extremes is above e° of the mean


def test_estimates_read_the_units_of_their_inputs():
    ds = valdenta.read_jma(FIXTURE).isel(time=slice(0, 48))
    sd = valdenta.sd_from_sunshine(ds.sunshine, ds.time, **SITE)
    expected = valdenta.et0_hourly(ds.Ta, ds.Rh, ds.U, sd, ds.time, **SITE)
    kelvin = (ds.Ta + 273.15).assign_attrs(units="K")
    fraction = (ds.Rh / 100).assign_attrs(units="1")
    et0 = valdenta.et0_hourly(kelvin, fraction, ds.U, sd, ds.time, **SITE)
    np.testing.assert_allclose(et0, expected, rtol=1e-12)
    minutes = (ds.sunshine * 60).assign_attrs(units="min")
    with pytest.raises(ValueError, match="^sunshine has units 'min'"):
        valdenta.sd_from_sunshine(minutes, ds.time, **SITE)
