"""valdenta.xarray.solve: the same values as valdenta.solve, lazily on Dask, with attributes."""

import dask
import numpy as np
import pytest
import xarray as xr

import valdenta
import valdenta.xarray
from conftest import assert_same_bits


def weather(chunks=None):
    rng = np.random.default_rng(11)
    shape = (6, 7, 5)
    dims = ("y", "x", "time")
    ds = xr.Dataset({
        "Ta": (dims, rng.uniform(-10, 35, shape)),
        "Rh": (dims, rng.uniform(10, 100, shape)),
        "U": (dims, rng.uniform(0, 6, shape)),
        "Sd": (("time",), np.array([0.0, 150.0, 600.0, 900.0, 300.0])),
        "station_height": (("y", "x"), rng.uniform(0, 500, shape[:2])),  # not an input
    })
    ds["Ta"][0, 0, 0] = -237.3  # one element fails
    return ds.chunk(chunks) if chunks else ds


CONSTANTS = dict(P=1000.0, Albedo=0.2, Ch=0.003, Beta=0.6, Ld=330.0, G=10.0)


def expected(ds):
    Ta, Rh, U, Sd = xr.broadcast(ds.Ta, ds.Rh, ds.U, ds.Sd)
    c = CONSTANTS
    return valdenta.solve(Ta.values, Rh.values, U.values, c["P"], c["Albedo"], c["Ch"],
                          c["Beta"], Sd.values, c["Ld"], c["G"])


@pytest.mark.parametrize("chunks", [None, {"y": 2, "x": 4}])
def test_dataset_gives_the_values_of_solve(chunks):
    ds = weather(chunks)
    out = valdenta.xarray.solve(ds, **CONSTANTS)
    if chunks:
        assert out.Ts.chunks is not None  # lazy until computed
        with dask.config.set(scheduler="threads"):
            out = out.compute()
    assert out.Ts.dims == ("y", "x", "time")
    reference = expected(weather())
    for name in reference._fields:
        assert_same_bits(out[name].values, getattr(reference, name), name) if name not in (
            "passes", "status") else np.testing.assert_array_equal(out[name].values,
                                                                   getattr(reference, name))
    assert out.status.values[0, 0, 0] == valdenta.DIVIDE_BY_ZERO


def test_results_carry_units_and_long_names():
    out = valdenta.xarray.solve(weather(), **CONSTANTS)
    assert out.Ts.attrs == {"long_name": "surface temperature", "units": "°C"}
    assert out.Evap.attrs["units"] == "mm/day" and out.LE.attrs["units"] == "W/m²"
    assert out.Qa.attrs["units"] == "kg/kg" and out.Bowen.attrs["units"] == "1"
    assert out.status.attrs["flag_meanings"].split()[0] == "ok"


def test_constants_may_be_data_arrays():
    ds = weather()
    albedo = xr.DataArray(np.linspace(0.1, 0.3, 7), dims="x")
    out = valdenta.xarray.solve(ds, **{**CONSTANTS, "Albedo": albedo})
    assert_same_bits(out.Su.values[1, :, 3], ds.Sd.values[3] * albedo.values)


@pytest.mark.parametrize("change, error, message", [
    ({"Ta": 10.0}, ValueError, "both in ds and as constants: Ta"),
    ({"Albedo": None}, ValueError, "neither in ds nor given as constants: Albedo"),
    ({"albedo": 0.2}, TypeError, "unknown inputs"),
    ({"G": "10"}, TypeError, "constant G must be a number"),
])
def test_wrong_inputs_raise(change, error, message):
    constants = {**CONSTANTS, **change}
    constants = {k: v for k, v in constants.items() if v is not None}
    with pytest.raises(error, match=message):
        valdenta.xarray.solve(weather(), **constants)


def test_a_dataset_is_required():
    with pytest.raises(TypeError, match="must be an xarray.Dataset"):
        valdenta.xarray.solve({"Ta": 1.0}, **CONSTANTS)
