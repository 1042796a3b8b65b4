"""The units that valdenta reads from xarray inputs and writes on its outputs.

An input's ``units`` attribute names the units of its values.  Each input
accepts the spellings in ``ACCEPTED``: its own units (the calculator's, in the
spellings that valdenta writes and in a few common ones) and a few others that
are converted on the way in; any other spelling is refused with a ValueError
that names the input.  An input without the attribute, and a plain number or
numpy array, is taken to be in the calculator's units.  The outputs carry CF
spellings (``CF_UNITS``).
"""

__all__ = ["ACCEPTED", "CF_UNITS", "in_our_units"]


def _same(x):
    return x


def _from_kelvin(x):
    return x - 273.15


def _from_fraction(x):
    return x * 100


def _from_km_per_hour(x):
    return x / 3.6


def _from_pascal(x):
    # A division, not x * 0.01: 101320 Pa becomes the very double 1013.2.
    return x / 100


def _from_kilopascal(x):
    return x * 10


_CELSIUS = ("degC", "°C", "℃", "deg_C", "degree_C", "degrees_C", "degree_Celsius",
            "degrees_Celsius", "celsius", "Celsius")
_TEMPERATURE = ((_CELSIUS, _same), (("K", "kelvin"), _from_kelvin))
# Files write a ratio's units in all three ways.
_RATIO = ((("1", "", "dimensionless"), _same),)
_FLUX = ((("W m-2", "W/m2", "W/m²", "W m^-2", "W m**-2", "W.m-2"), _same),)

#: Input -> ((spellings, conversion to the calculator's units), ...); the
#: first spelling of the first group is the calculator's unit in CF.
ACCEPTED = {
    "Ta": _TEMPERATURE,
    "Rh": ((("%", "percent"), _same), (("1", "fraction"), _from_fraction)),
    "U": ((("m s-1", "m/s", "m s^-1", "m s**-1", "m.s-1"), _same),
          (("km h-1", "km/h", "km h^-1", "km h**-1"), _from_km_per_hour)),
    "P": ((("hPa", "mbar", "millibar"), _same), (("Pa",), _from_pascal),
          (("kPa",), _from_kilopascal)),
    "Albedo": _RATIO,
    "Ch": _RATIO,
    "Beta": _RATIO,
    "Sd": _FLUX,
    "Ld": _FLUX,
    "G": _FLUX,
    # The download's and FAO-56's further inputs.
    "Tmax": _TEMPERATURE,
    "Tmin": _TEMPERATURE,
    "sunshine": ((("h", "hour", "hours"), _same),),
}

#: The calculator's units (as the C++ headers write them) -> their CF spelling.
CF_UNITS = {"°C": "degC", "%": "%", "m/s": "m s-1", "hPa": "hPa", "kg/kg": "kg kg-1",
            "W/m²": "W m-2", "mm/day": "mm day-1", "1": "1"}


def in_our_units(name, value):
    """``value`` in the calculator's units, read from its ``units`` attribute.

    ``value`` is returned as it is unless it is an xarray DataArray whose
    ``units`` attribute names other units that ``ACCEPTED[name]`` converts;
    units it does not list raise ValueError naming ``name``.
    """
    if not hasattr(value, "dims") or "units" not in getattr(value, "attrs", {}):
        return value
    units = str(value.attrs["units"]).strip()
    for spellings, conversion in ACCEPTED[name]:
        if units in spellings:
            return conversion(value)
    known = ", ".join(repr(s) for spellings, _ in ACCEPTED[name] for s in spellings)
    raise ValueError(f"{name} has units {units!r}, which valdenta cannot convert; "
                     f"the units of {name} may be {known}")
