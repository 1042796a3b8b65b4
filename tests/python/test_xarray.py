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


def test_results_carry_cf_units_and_long_names():
    out = valdenta.xarray.solve(weather(), **CONSTANTS)
    assert out.Ts.attrs == {"long_name": "surface temperature", "units": "degC"}
    units = {name: out[name].attrs["units"] for name in out.data_vars if name != "status"}
    assert units == {"Ea": "hPa", "Qa": "kg kg-1", "Ts": "degC", "EsTs": "hPa", "QsTs": "kg kg-1",
                     "Su": "W m-2", "Lu": "W m-2", "Rn": "W m-2", "H": "W m-2", "LE": "W m-2",
                     "Bowen": "1", "Evap": "mm day-1", "passes": "1", "imbalance": "W m-2"}
    assert all(out[name].attrs["long_name"] for name in out.data_vars)
    assert "-999" not in out.Bowen.attrs["long_name"]
    assert out.status.attrs["flag_meanings"].split()[0] == "ok"


def one_point(name, value, units):
    """The calculator's defaults as a Dataset of one point, `name` as given in `units`."""
    ds = xr.Dataset({n: ("point", [v]) for n, v in valdenta.DEFAULTS.items()})
    ds[name] = ("point", [value], {"units": units})
    return ds


@pytest.mark.parametrize("name, value, units", [
    ("Ta", 288.15, "K"),
    ("Ta", 15.0, "degC"),
    ("Ta", 15.0, "°C"),
    ("Rh", 0.6, "1"),
    ("Rh", 60.0, "%"),
    ("U", 7.2, "km h-1"),
    ("U", 7.2, "km/h"),
    ("U", 2.0, "m s-1"),
    ("U", 2.0, "m/s"),
    ("P", 101320.0, "Pa"),
    ("P", 1013.2, "hPa"),
    ("Albedo", 0.1, "1"),
    ("Ch", 0.001, ""),
    ("Sd", 300.0, "W m-2"),
    ("Ld", 300.0, "W/m2"),
    ("G", 50.0, "W/m²"),
])
def test_inputs_are_read_in_their_units(name, value, units):
    """Each row is the calculator's default input in other units, which gives its results."""
    out = valdenta.xarray.solve(one_point(name, value, units))
    defaults = valdenta.solve(**valdenta.DEFAULTS)
    for result in ("Ea", "Ts", "H", "LE"):
        assert_same_bits(out[result].values, [getattr(defaults, result)], result)


def test_lazy_inputs_and_constants_are_converted():
    ds = weather()
    ds["Ta"] = (ds.Ta + 273.15).assign_attrs(units="K")
    pressure = xr.DataArray(CONSTANTS["P"] * 100, attrs={"units": "Pa"})
    out = valdenta.xarray.solve(ds.chunk({"y": 3}), **{**CONSTANTS, "P": pressure})
    assert out.Ts.chunks is not None  # still lazy
    expected = valdenta.xarray.solve(weather(), **CONSTANTS)
    np.testing.assert_allclose(out.Ts.compute(scheduler="threads"), expected.Ts, rtol=0,
                               atol=1e-9)


@pytest.mark.parametrize("name, units", [
    ("Ta", "degF"),
    ("Rh", "g kg-1"),
    ("U", "knots"),
    ("P", "atm"),
    ("Albedo", "%"),
    ("Sd", "MJ m-2"),
])
def test_unknown_units_are_refused_with_the_inputs_name(name, units):
    with pytest.raises(ValueError, match=f"^{name} has units '{units}'"):
        valdenta.xarray.solve(one_point(name, 1.0, units))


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
