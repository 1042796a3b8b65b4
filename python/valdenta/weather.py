"""The weather agency's download as an xarray Dataset, and FAO-56's estimates.

The estimates are those of ``valdenta-cli batch`` (one implementation in the
compiled core): Sd from sunshine by Ångström–Prescott (FAO-56 eq. 35 with the
extraterrestrial radiation of eq. 21 or 28–33) and the grass reference
evapotranspiration ET0 (FAO-56 eq. 53 per hour, eq. 6 per day, with FAO-56's
net radiation, eq. 37–40).  Times are the END of each interval on the clock of
the zone meridian (JST: 135° E): an hourly value stamped 15:00 covers
14:00–15:00.  Arguments are numpy arrays, xarray DataArrays or pandas Series;
an xarray result keeps the coordinates of its inputs, a Series result the index.
"""

import sys

import numpy as np

from . import _pandas_like, _valdenta
from .units import ACCEPTED, in_our_units

__all__ = ["read_jma", "sd_from_sunshine", "et0_hourly", "et0_daily"]

_NAMES = {"日照時間": "sunshine"}


def _our_units(name):
    """The CF spelling of the units in which valdenta takes ``name``."""
    return ACCEPTED[name][0][0][0]


def read_jma(path, *, min_quality=5):
    """The weather agency's past-weather download (code page 932 CSV) as a Dataset.

    Dimensions ``time`` (the end of each hour or day, JST wall clock) and
    ``station`` (the station names as a coordinate).  Variables in the
    calculator's units with a ``units`` attribute: Ta, Rh, U, P, Sd (mean W/m²
    over the interval), sunshine (hours in the interval), and Tmax, Tmin for
    daily files, as far as the file has them; NaN where a value is missing or
    its quality is below ``min_quality`` (8, 5 or 4).  Each has its quality
    flags as ``<name>_quality`` (int8, -1 where none was read).
    """
    import xarray

    with open(path, "rb") as f:
        raw = _valdenta.read_jma(f.read(), int(min_quality))
    clock = raw["clock"]
    times = np.array([np.datetime64("NaT", "m") if c[0] < 0 else
                      np.datetime64(f"{c[0]:04d}-{c[1]:02d}-{c[2]:02d}T{c[3]:02d}:00", "m")
                      for c in clock], dtype="datetime64[m]")
    if not raw["hourly"]:
        times = times.astype("datetime64[D]")
    data = {}
    for element, (values, flags) in raw["elements"].items():
        name = _NAMES.get(element, element)
        data[name] = (("time", "station"), values, {"units": _our_units(name)})
        data[name + "_quality"] = (("time", "station"), flags,
                                   {"long_name": f"品質情報 of {name}", "missing": -1})
    ds = xarray.Dataset(data, coords={"time": times, "station": raw["stations"]})
    ds.attrs["interval"] = "hour" if raw["hourly"] else "day"
    ds.attrs["timezone"] = "+09:00"
    ds.attrs["time_is"] = "end of the interval"
    return ds


def _clock(time, hourly):
    """Year, month, day and hour (0..23) of datetime64 values, as float arrays."""
    t = np.asarray(time).astype("datetime64[m]")
    day = t.astype("datetime64[D]")
    year = day.astype("datetime64[Y]").astype(int) + 1970
    month = day.astype("datetime64[M]").astype(int) % 12 + 1
    dom = (day - day.astype("datetime64[M]")).astype(int) + 1
    hour = ((t - day) // np.timedelta64(1, "h")).astype(int) if hourly else np.zeros(t.shape)
    return [np.asarray(v, dtype=float) for v in (year, month, dom, hour)]


def _options(latitude, longitude, elevation, zone_meridian, **more):
    return dict(latitude=float(latitude), longitude=float(longitude), elevation=float(elevation),
                zone_meridian=float(zone_meridian), **more)


def _series_like(names, values):
    """The first pandas Series, whose index the others share (None without one).

    A DataFrame is refused: its times run down its index, not along the last
    axis as the estimates take them."""
    pandas = sys.modules.get("pandas")  # a pandas object means pandas is imported
    for name, value in zip(names, values):
        if pandas is not None and isinstance(value, pandas.DataFrame):
            raise TypeError(f"{name} is a DataFrame, whose times run down its index: give a "
                            f"Series per column, or an xarray DataArray")
    return _pandas_like(names, values)


def _apply(function, named, time, interval, *, along_time):
    """Runs ``function(flat arrays, times) -> flat result`` over broadcast inputs.

    ``named``: the inputs by name, in the order of ``function``'s arrays.  With
    ``along_time`` each series along the time axis (the last after
    broadcasting against ``time``) runs on its own, in order, so that a
    night's hour sees the evening before it.  DataArrays give a DataArray,
    pandas Series (all of one index) a Series.
    """
    arrays = list(named.values())
    try:
        import xarray
        labelled = any(isinstance(a, xarray.DataArray) for a in arrays + [time])
    except ImportError:  # pragma: no cover
        labelled = False
    if labelled:
        import xarray
        time = time if isinstance(time, xarray.DataArray) else xarray.DataArray(time, dims="time")
        arrays = [a if isinstance(a, xarray.DataArray) else xarray.DataArray(a) for a in arrays]
        *arrays, time = xarray.broadcast(*arrays, time)
        dims = [d for d in time.dims if d != "time"] + ["time"]
        result = _apply(function, dict(zip(named, (a.transpose(*dims).values for a in arrays))),
                        time.transpose(*dims).values, interval, along_time=along_time)
        return xarray.DataArray(result, coords=time.transpose(*dims).coords, dims=dims)
    like = _series_like((*named, "time"), (*arrays, time))
    *arrays, time = np.broadcast_arrays(*[np.asarray(a, dtype=float) for a in arrays],
                                        np.asarray(time))
    shape = time.shape
    if like is not None and shape != like[1].shape:
        raise ValueError(f"the arguments broadcast to the shape {shape}, not to the shape "
                         f"{like[1].shape} of the Series {like[0]}")
    series = 1 if not along_time or len(shape) == 0 else int(np.prod(shape[:-1]))
    flat = [a.reshape(series, -1) for a in arrays]
    times = time.reshape(series, -1)
    out = np.empty(flat[0].shape)
    for k in range(series):
        out[k] = function([a[k] for a in flat], times[k])
    out = out.reshape(shape)
    return out if like is None else type(like[1])(out, index=like[1].index)


def sd_from_sunshine(sunshine, time, *, latitude, longitude, elevation=0.0, interval="hour",
                     angstrom=(0.25, 0.50), zone_meridian=135.0):
    """Mean global solar radiation over each interval, W/m², from its sunshine.

    FAO-56 eq. 35, Rs = (a + b n/N) Ra, with n the interval's sunshine in hours
    (0–1 per hour), N its possible sunshine and Ra its extraterrestrial
    radiation (eq. 28–33 per hour at the hour's midpoint in solar time, eq. 21
    per day); 0 while the sun stays below the horizon, NaN where sunshine is
    NaN.  A DataArray's ``units`` attribute is read as valdenta.xarray.solve
    reads it.  ``interval`` is "hour" or "day"; latitude north and longitude east in
    degrees, ``time`` the end of each interval on the clock of
    ``zone_meridian``.
    """
    hourly = _hourly(interval)
    options = _options(latitude, longitude, elevation, zone_meridian,
                       angstrom=tuple(float(x) for x in angstrom))

    def run(arrays, times):
        return _valdenta.sd_from_sunshine([arrays[0], *_clock(times, hourly)], hourly, options)

    return _apply(run, _inputs(sunshine=sunshine), time, interval, along_time=False)


def _hourly(interval):
    if interval not in ("hour", "day"):
        raise ValueError(f"interval must be 'hour' or 'day', not {interval!r}")
    return interval == "hour"


def _inputs(**named):
    """The inputs by name in the calculator's units, in the order given (None stays None)."""
    return {name: in_our_units(name, value) for name, value in named.items()}


def _nan_or(value, like):
    """``value``, or NaN in the shape of ``like`` (a DataArray keeps its dimensions)."""
    if value is not None:
        return value
    return like * np.nan if hasattr(like, "dims") else np.full(np.shape(like), np.nan)


def et0_hourly(Ta, Rh, U, Sd, time, *, latitude, longitude, elevation, P=None, wind_height=10.0,
               asce=False, zone_meridian=135.0):
    """FAO-56 grass reference evapotranspiration of each hour, mm.

    FAO-56 eq. 53 (Cn 37, Cd 0.34; ``asce`` for ASCE-EWRI's 0.24 by day and
    0.96 by night) with FAO-56's net radiation (albedo 0.23, net long-wave
    eq. 39 from Rs/Rso) and G = 0.1 Rn by day, 0.5 Rn by night (eq. 45, 46).
    Ta °C, Rh %, U m/s at ``wind_height`` (eq. 47 gives u2), Sd mean W/m² over
    the hour, P hPa (default eq. 7 from the elevation); DataArrays' ``units``
    attributes are read as valdenta.xarray.solve reads them.  The hours must be in
    time order along ``time``: a night hour takes Rs/Rso of the last evening
    hour (2–3 h before sunset) before it, and is NaN before any evening.
    """
    options = _options(latitude, longitude, elevation, zone_meridian,
                       wind_height=float(wind_height), asce=bool(asce))

    def run(arrays, times):
        nan = np.full(arrays[0].shape, np.nan)
        return _valdenta.et0([*arrays, nan, nan, *_clock(times, True)], True, options)

    named = _inputs(Ta=Ta, Rh=Rh, U=U, Sd=Sd, P=P)
    named["P"] = _nan_or(named["P"], named["Ta"])
    return _apply(run, named, time, "hour", along_time=True)


def et0_daily(Ta, Rh, U, Sd, time, *, latitude, elevation, longitude=0.0, P=None, Tmax=None,
              Tmin=None, wind_height=10.0):
    """FAO-56 grass reference evapotranspiration of each day, mm.

    FAO-56 eq. 6 with G = 0, the net radiation of eq. 37–40 and e° from Tmax
    and Tmin where both are given (eq. 12), else from the mean Ta.  Ta, Tmax,
    Tmin °C, Rh the day's mean %, U m/s at ``wind_height``, Sd mean W/m² over
    the day, P hPa (default eq. 7 from the elevation); ``time`` the days.
    DataArrays' ``units`` attributes are read as valdenta.xarray.solve reads them.
    """
    options = _options(latitude, longitude, elevation, 135.0, wind_height=float(wind_height))

    def run(arrays, times):
        return _valdenta.et0([*arrays, *_clock(times, False)], False, options)

    named = _inputs(Ta=Ta, Rh=Rh, U=U, Sd=Sd, P=P, Tmax=Tmax, Tmin=Tmin)
    for name in ("P", "Tmax", "Tmin"):
        named[name] = _nan_or(named[name], named["Ta"])
    return _apply(run, named, time, "day", along_time=False)
