"""valdenta.solve for xarray Datasets, lazily on Dask when the data are Dask arrays.

    import valdenta.xarray
    out = valdenta.xarray.solve(weather, Albedo=0.2, Ch=0.002, Beta=0.5, G=0)

A Dask-backed Dataset gives a Dask-backed result: nothing is computed until
``.compute()``, ``.to_netcdf()`` or ``.persist()``, and then chunk by chunk on
whatever scheduler is active (threads, processes or a ``distributed`` cluster).
"""

import numbers

import numpy as np
import xarray

from . import INPUTS, MAX_SOLVER_PASSES, RESULTS, STATUS_NAMES, _docs
from . import solve as _solve_arrays
from .units import CF_UNITS, in_our_units

__all__ = ["solve"]

_OUTPUTS = RESULTS + ("passes", "imbalance", "status")
_DTYPES = [np.float64] * len(RESULTS) + [np.int32, np.float64, np.uint8]


def _attributes(name):
    if name == "Bowen":
        return {"long_name": "Bowen ratio H/LE", "units": "1", "comment": "NaN where LE is 0"}
    if name in _docs.QUANTITIES:
        long_name, units = _docs.QUANTITIES[name]
        return {"long_name": long_name, "units": CF_UNITS[units]}
    if name == "passes":
        return {"long_name": "passes of the surface temperature search", "units": "1",
                "valid_max": MAX_SOLVER_PASSES}
    if name == "imbalance":
        return {"long_name": "final imbalance of the surface energy balance", "units": "W m-2"}
    codes = sorted(STATUS_NAMES)
    return {"long_name": "status of the calculation", "flag_values": np.array(codes, np.uint8),
            "flag_meanings": " ".join(STATUS_NAMES[c].lower() for c in codes)}


def _solve_block(*inputs, threads):
    return tuple(_solve_arrays(*inputs, threads=threads))


def solve(ds, *, threads=None, **constants):
    """Solve the surface energy balance for every point of an xarray Dataset.

    ds          Dataset whose variables named Ta, Rh, U, P, Albedo, Ch, Beta,
                Sd, Ld, G are inputs; other variables are ignored
    constants   the inputs that ds lacks, as numbers or DataArrays
                (for example Albedo=0.2, Ch=0.002; valdenta.DEFAULTS has the
                calculator's own)
    threads     threads per block: default 1 when an input is a Dask array
                (Dask runs the blocks in parallel), else all cores

    Every input is taken once: from ds or from constants, not both.  The inputs
    broadcast against each other by dimension name.  A DataArray's ``units``
    attribute is read: the calculator's units (°C, %, m/s, hPa, 1, W/m²) are
    taken as they are, K, a fraction ("1"), km/h, Pa and kPa are converted,
    and other units raise ValueError (see valdenta.units.ACCEPTED for the
    spellings); without the attribute, and for numbers, the calculator's units
    are assumed.  Returns a Dataset with Ea, Qa, Ts, EsTs, QsTs, Su, Lu, Rn, H,
    LE, Bowen, Evap, passes, imbalance and status (see valdenta.solve), each
    with a long_name and CF units (degC, hPa, kg kg-1, W m-2, mm day-1, 1).
    Bowen is NaN where LE is 0.
    Through xarray.apply_ufunc(dask="parallelized"), a Dask-backed input gives
    lazy results computed block by block on the active scheduler; the values
    equal valdenta.solve bit for bit.
    """
    if not isinstance(ds, xarray.Dataset):
        raise TypeError(f"ds must be an xarray.Dataset, not {type(ds).__name__}")
    unknown = sorted(set(constants) - set(INPUTS))
    if unknown:
        raise TypeError(f"unknown inputs {unknown}; the inputs are {', '.join(INPUTS)}")
    twice = sorted(n for n in constants if n in ds.data_vars)
    if twice:
        raise ValueError(f"inputs given both in ds and as constants: {', '.join(twice)}")
    missing = [n for n in INPUTS if n not in ds.data_vars and n not in constants]
    if missing:
        raise ValueError(f"inputs neither in ds nor given as constants: {', '.join(missing)}")
    for name, value in constants.items():
        if not isinstance(value, (numbers.Real, np.ndarray, xarray.DataArray)):
            raise TypeError(f"constant {name} must be a number or a DataArray, "
                            f"not {type(value).__name__}")

    inputs = [in_our_units(n, ds[n] if n in ds.data_vars else constants[n]) for n in INPUTS]
    lazy = any(isinstance(a, xarray.DataArray) and a.chunks is not None for a in inputs)
    if threads is None and lazy:
        threads = 1
    results = xarray.apply_ufunc(
        _solve_block,
        *inputs,
        kwargs={"threads": threads},
        output_core_dims=[()] * len(_OUTPUTS),
        dask="parallelized",
        output_dtypes=_DTYPES,
    )
    out = xarray.Dataset(dict(zip(_OUTPUTS, results)))
    for name in _OUTPUTS:
        out[name].attrs.update(_attributes(name))
    return out
