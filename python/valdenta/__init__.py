"""Valdenta: the heat balance of a land surface, over numpy arrays.

``solve`` computes what the calculator's Calculate computes, for every element
of its (broadcast) arguments, bit for bit the same as the window and
``valdenta-cli batch``.  The formula library's functions are here under their
C++ names (``getEsat``, ``getTdew``, ...).  ``valdenta.xarray.solve`` does the
same for an xarray Dataset, lazily and chunk by chunk when it is backed by Dask.

Nothing raises for a case that cannot be computed: its results are NaN and its
``status`` says why (``OK``, ``DIVIDE_BY_ZERO``, ``OVERFLOW``, ``INVALID``,
``NO_CONVERGENCE``, ``OUT_OF_RANGE``).  Arguments of the wrong type or shape
raise TypeError or ValueError, masked arrays with masked elements ValueError,
and arguments whose results would not fit in the machine's memory MemoryError.
Ctrl+C (and any other signal handler that raises) stops a call within a
fraction of a second.  getTdew's warning for a vapour pressure that is not
above 0 (from getLdownClear and getLdown too) is one line per call, with the
number of such elements.

A pandas Series or DataFrame among the arguments gives results of the same
kind with its index (and columns); the package itself does not need pandas.
"""

import collections
import inspect
import math
import numbers
import operator
import os
import sys
import textwrap

import numpy as np

from . import _docs, _valdenta

__all__ = ["solve", "SolveResult", "INPUTS", "RESULTS", "DEFAULTS", "STATUS_NAMES",
           "MAX_SOLVER_PASSES"]

#: The version of the compiled core (the project's version).
__version__ = _valdenta.version

#: The ten inputs, in the order of solve's arguments.
INPUTS = _valdenta.INPUTS
#: The twelve derived values, in the order of SolveResult.
RESULTS = _valdenta.RESULTS

globals().update(_valdenta.STATUS)
__all__ += list(_valdenta.STATUS)
#: The calculator's built-in inputs, which its window starts with (surface:
#: Albedo 0.1, Ch 0.001, Beta 0.2).
DEFAULTS = dict(_valdenta.DEFAULTS)
#: Status code -> name, for messages.
STATUS_NAMES = {code: name for name, code in _valdenta.STATUS.items()}
#: Passes after which the surface temperature search gives up (NO_CONVERGENCE).
MAX_SOLVER_PASSES = _valdenta.MAX_SOLVER_PASSES

SolveResult = collections.namedtuple("SolveResult", RESULTS + ("passes", "imbalance", "status"))
SolveResult.__doc__ = """The results of solve, each of the broadcast shape of its arguments.

Ea, Qa, Ts, EsTs, QsTs, Su, Lu, Rn, H, LE, Bowen, Evap: float64, NaN where the
case failed; Bowen is NaN also where LE is 0 (the window shows "***").
passes: int32, the solver's passes (MAX_SOLVER_PASSES for NO_CONVERGENCE, 0
when the solver did not end its search).  imbalance:
float64, the final imbalance of the energy balance in W/m² (NaN on failure).
status: uint8, OK or the reason of the failure.  Python numbers (float, int)
instead of arrays when every argument was a number."""


def _threads(threads):
    if threads is None:
        return _valdenta.hardware_threads
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"threads must be a positive int or None, not {type(threads).__name__}")
    if threads < 1:
        raise ValueError(f"threads must be at least 1, not {threads}")
    return operator.index(threads)


def _as_float_array(name, value):
    if np.ma.is_masked(value):
        raise ValueError(
            f"{name} has masked elements, which would be computed from the values under the "
            f"mask: fill them (for example {name}.filled(np.nan)) or leave them out"
        )
    array = np.asarray(value)
    if array.dtype.kind not in "iuf":
        raise TypeError(
            f"{name} must be a real number or an array of real numbers, "
            f"not {type(value).__name__} of dtype {array.dtype}"
        )
    return array.astype(np.float64, copy=False)


def _memory_bytes():
    return os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")


def _check_memory(arrays, shape, result_bytes):
    """MemoryError, naming the shape, for results and copies beyond the machine's memory.

    Allocating them would succeed and the kernel would end the interpreter
    once they were written."""
    elements = math.prod(shape)
    copied = sum(a.size not in (1, elements) for a in arrays)  # flattening copies a broadcast
    needed = elements * (result_bytes + 8 * copied)
    if needed > _memory_bytes():
        raise MemoryError(
            f"the arguments broadcast to the shape {shape}, {elements} elements, whose results "
            f"need {needed / 2**30:.1f} GiB: more than the {_memory_bytes() / 2**30:.1f} GiB of "
            f"memory of this machine"
        )


def _pandas_like(names, values):
    """The first pandas argument, which the results copy the labels of; None without one.

    The others must carry the same index (and columns): the calculation pairs
    elements by position, and labels in another order would be mispaired."""
    pandas = sys.modules.get("pandas")  # a pandas object means pandas is imported
    if pandas is None:
        return None
    labelled = [(n, v) for n, v in zip(names, values)
                if isinstance(v, (pandas.Series, pandas.DataFrame))]
    if not labelled:
        return None
    first_name, first = labelled[0]
    frame = isinstance(first, pandas.DataFrame)
    for name, value in labelled[1:]:
        same = (isinstance(value, pandas.DataFrame) == frame and value.index.equals(first.index)
                and (not frame or value.columns.equals(first.columns)))
        if not same:
            raise ValueError(f"{name} and {first_name} are pandas objects with different labels: "
                             f"align them first (for example {name}.reindex_like({first_name}))")
    return first_name, first


def _broadcast(names, values, result_bytes):
    """The arguments as 1-D float64 arrays of one length, and how to shape the results.

    The second value, given a 1-D result and its name, gives it back as a number
    when every argument was a number, as a pandas Series or DataFrame with the
    labels of the pandas arguments, else as an array of the broadcast shape.
    result_bytes: the bytes of results per element, for the memory check."""
    like = _pandas_like(names, values)
    arrays = [_as_float_array(name, value) for name, value in zip(names, values)]
    try:
        shape = np.broadcast_shapes(*(a.shape for a in arrays))
    except ValueError:
        shapes = ", ".join(f"{n} {a.shape}" for n, a in zip(names, arrays))
        raise ValueError(f"the arguments do not broadcast to one shape: {shapes}") from None
    if like is not None and shape != like[1].shape:
        raise ValueError(f"the arguments broadcast to the shape {shape}, not to the shape "
                         f"{like[1].shape} of the pandas argument {like[0]}")
    _check_memory(arrays, shape, result_bytes)
    flat = [np.broadcast_to(a, shape).reshape(-1) for a in arrays]
    scalar = all(a.ndim == 0 for a in arrays)

    def shaped(array, name):
        array = array.reshape(shape)
        if scalar:
            return array.item()
        if like is None:
            return array
        labels = like[1]
        if array.ndim == 2:
            return type(labels)(array, index=labels.index, columns=labels.columns)
        return type(labels)(array, index=labels.index, name=name)

    return flat, shaped


# Twelve float64 values, passes (int32), imbalance (float64) and status (uint8).
_SOLVE_RESULT_BYTES = 12 * 8 + 4 + 8 + 1


def solve(Ta, Rh, U, P, Albedo, Ch, Beta, Sd, Ld, G, *, threads=None):
    """Solve the surface energy balance: Calculate for every element.

    Ta      air temperature, °C             (any number)
    Rh      relative humidity, %            (0 <= Rh <= 100)
    U       wind speed, m/s                 (U >= 0)
    P       air pressure, hPa               (P > 0)
    Albedo  surface albedo                  (0 <= Albedo <= 1)
    Ch      bulk transfer coefficient       (0 <= Ch <= 1)
    Beta    evaporation efficiency          (Beta >= 0)
    Sd      global solar radiation, W/m²    (any number)
    Ld      atmospheric radiation, W/m²     (any number)
    G       ground heat flux, W/m²          (any number)
    threads number of threads that share the elements (default: all cores);
            the calling thread does the share of a thread that cannot start

    The surface inputs have no defaults here; DEFAULTS has the calculator's
    own (Albedo 0.1, Ch 0.001, Beta 0.2, its window's starting values).  As a
    guide: albedo about 0.23 for grass, 0.1-0.2 for forest and wet soil,
    0.2-0.35 for dry soil, 0.05-0.1 for water; Ch 0.001-0.005 over water and
    short surfaces, up to 0.03 over forest, smaller for wind measured higher
    up; Beta 1 for water, about 0.6 for watered grass, near 0 for dry ground.

    The arguments are numbers, arrays or pandas objects that broadcast
    together; pandas arguments must share their index (and columns) and give
    results of their kind with those labels.  An input outside its range (a
    NaN in a bounded one too) gives OUT_OF_RANGE, as the calculator's input
    field would refuse it.  Otherwise, in this order:

      Ea   = getEfromRh(Rh * 0.01, Ta)                 vapour pressure, hPa
      Qa   = getQ(Ea, P)                               specific humidity, kg/kg
      Su   = Sd * Albedo                               upward short-wave, W/m²
      Avail = Sd - Su + Ld - G                         available energy, W/m²
      Ts, Lu, H, LE = solveTs(Avail, U, Ta, Qa, P, Ch, Beta)
      EsTs = getEsat(Ts),  QsTs = getQsat(Ts, P)       at the surface
      Rn   = Sd + Ld - Su - Lu                         net radiation, W/m²
      Bowen = H / LE, or NaN where LE is exactly 0     (the window's "***")
      Evap = LE * 3600 * 24 / getLv(Ta)                evaporation, mm/day

    solveTs hunts the surface temperature at which Avail = Lu + H + LE with
    bulk transfer formulas for H and LE and Stefan-Boltzmann emission
    (emissivity 1), to |imbalance| <= 0.0005 W/m²; see help(valdenta.solveTs).
    A division by zero, overflow or invalid operation in any step, or a search
    that does not close in MAX_SOLVER_PASSES passes, fails the element: its
    results are NaN and its status says which.  Nothing raises for a failing
    element; a wrong argument raises TypeError or ValueError.

    Returns a SolveResult (Ea, Qa, Ts, EsTs, QsTs, Su, Lu, Rn, H, LE, Bowen,
    Evap, passes, imbalance, status) of arrays of the broadcast shape, or of
    Python numbers when every argument is a number.  The values equal, bit for
    bit, those of the window and of valdenta-cli batch (which writes -999 for
    the NaN of Bowen).  The work runs without the interpreter's lock.

    >>> r = solve(**DEFAULTS)
    >>> round(r.Ts, 4), r.passes, STATUS_NAMES[r.status]
    (28.0956, 26, 'OK')
    >>> solve(**{**DEFAULTS, "Beta": 0}).Bowen
    nan
    """
    arrays, shaped = _broadcast(INPUTS, (Ta, Rh, U, P, Albedo, Ch, Beta, Sd, Ld, G),
                                _SOLVE_RESULT_BYTES)
    values, passes, imbalance, status = _valdenta.solve(arrays, _threads(threads))
    results = (*values, passes, imbalance, status)
    return SolveResult(*(shaped(r, name) for r, name in zip(results, SolveResult._fields)))


_FORMULA_NOTE = """
The arguments are numbers or arrays that broadcast together; threads is the
number of threads that share the elements (default: all cores; the calling
thread does the share of a thread that cannot start).  Returns
{result}: float64 values, NaN where the element failed, and a uint8
status: OK, or DIVIDE_BY_ZERO, OVERFLOW, INVALID{convergence} for the fault of
that element.  Nothing raises for a failing element, and the math library's
report of an overflowing power is not written (the status tells of the fault).
Python numbers instead of arrays when every argument is a number; pandas
Series or DataFrames give results of their kind with their labels."""

# The value that a multi-valued formula returns, beside its out-parameters.
_RETURNED = {"getTsEq": "Ts", "solveTs": "Ts", "solveTsGroundFraction": "Ts"}


def _formula(name):
    inputs, outputs, header_doc = _docs.FORMULAS[name]
    fields = (_RETURNED.get(name, "value"), *outputs, "status")
    result_type = collections.namedtuple(name + "Result", fields)
    compiled = getattr(_valdenta, name)

    def formula(*args, threads=None):
        if len(args) != len(inputs):
            raise TypeError(f"{name}() takes {len(inputs)} arguments ({', '.join(inputs)}), "
                            f"got {len(args)}")
        arrays, shaped = _broadcast(inputs, args, 8 * (len(fields) - 1) + 1)
        values, status = compiled(arrays, _threads(threads))
        return result_type(*(shaped(r, name) for r, name in zip((*values, status), fields)))

    parameters = [inspect.Parameter(p, inspect.Parameter.POSITIONAL_ONLY) for p in inputs]
    parameters.append(inspect.Parameter("threads", inspect.Parameter.KEYWORD_ONLY, default=None))
    formula.__signature__ = inspect.Signature(parameters)
    formula.__name__ = formula.__qualname__ = name
    note = _FORMULA_NOTE.format(
        result=f"{result_type.__name__}({', '.join(fields)})",
        convergence=" or NO_CONVERGENCE" if name.startswith("solveTs") else "")
    formula.__doc__ = header_doc + "\n\n" + textwrap.fill(" ".join(note.split()), 80)
    return formula


from .weather import et0_daily, et0_hourly, read_jma, sd_from_sunshine  # noqa: E402

__all__ += ["read_jma", "sd_from_sunshine", "et0_hourly", "et0_daily"]

for _name in _docs.FORMULAS:
    if hasattr(_valdenta, _name):
        globals()[_name] = _formula(_name)
        __all__.append(_name)
del _name
