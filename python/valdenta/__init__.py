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
"""

import collections
import inspect
import math
import numbers
import operator
import os
import textwrap

import numpy as np

from . import _docs, _valdenta

__all__ = ["solve", "SolveResult", "INPUTS", "RESULTS", "STATUS_NAMES", "MAX_SOLVER_PASSES"]

#: The ten inputs, in the order of solve's arguments.
INPUTS = _valdenta.INPUTS
#: The twelve derived values, in the order of SolveResult.
RESULTS = _valdenta.RESULTS

globals().update(_valdenta.STATUS)
__all__ += list(_valdenta.STATUS)
#: Status code -> name, for messages.
STATUS_NAMES = {code: name for name, code in _valdenta.STATUS.items()}
#: Passes after which the surface temperature search gives up (NO_CONVERGENCE).
MAX_SOLVER_PASSES = _valdenta.MAX_SOLVER_PASSES

SolveResult = collections.namedtuple("SolveResult", RESULTS + ("passes", "imbalance", "status"))
SolveResult.__doc__ = """The results of solve, each of the broadcast shape of its arguments.

Ea, Qa, Ts, EsTs, QsTs, Su, Lu, Rn, H, LE, Bowen, Evap: float64, NaN where the
case failed.  passes: int32, the solver's passes (MAX_SOLVER_PASSES for
NO_CONVERGENCE, 0 when the solver did not end its search).  imbalance:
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


def _broadcast(names, values, result_bytes):
    """The arguments as 1-D float64 arrays of one length, the shape, and whether all were numbers.

    result_bytes: the bytes of results per element, for the memory check."""
    arrays = [_as_float_array(name, value) for name, value in zip(names, values)]
    try:
        shape = np.broadcast_shapes(*(a.shape for a in arrays))
    except ValueError:
        shapes = ", ".join(f"{n} {a.shape}" for n, a in zip(names, arrays))
        raise ValueError(f"the arguments do not broadcast to one shape: {shapes}") from None
    _check_memory(arrays, shape, result_bytes)
    flat = [np.broadcast_to(a, shape).reshape(-1) for a in arrays]
    return flat, shape, all(a.ndim == 0 for a in arrays)


def _shaped(array, shape, scalar):
    array = array.reshape(shape)
    return array.item() if scalar else array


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

    The arguments are numbers or arrays that broadcast together.  An input
    outside its range (a NaN in a bounded one too) gives OUT_OF_RANGE, as the
    calculator's input field would refuse it.  Otherwise, in this order:

      Ea   = getEfromRh(Rh * 0.01, Ta)                 vapour pressure, hPa
      Qa   = getQ(Ea, P)                               specific humidity, kg/kg
      Su   = Sd * Albedo                               upward short-wave, W/m²
      Avail = Sd - Su + Ld - G                         available energy, W/m²
      Ts, Lu, H, LE = solveTs(Avail, U, Ta, Qa, P, Ch, Beta)
      EsTs = getEsat(Ts),  QsTs = getQsat(Ts, P)       at the surface
      Rn   = Sd + Ld - Su - Lu                         net radiation, W/m²
      Bowen = H / LE, or -999 where LE is exactly 0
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
    bit, those of the window and of valdenta-cli batch.  The work runs without
    the interpreter's lock.

    >>> r = solve(15, 60, 2, 1013.2, 0.1, 0.001, 0.2, 300, 300, 50)
    >>> round(r.Ts, 4), r.passes, STATUS_NAMES[r.status]
    (28.0956, 26, 'OK')
    """
    arrays, shape, scalar = _broadcast(INPUTS, (Ta, Rh, U, P, Albedo, Ch, Beta, Sd, Ld, G),
                                       _SOLVE_RESULT_BYTES)
    values, passes, imbalance, status = _valdenta.solve(arrays, _threads(threads))
    return SolveResult(
        *(_shaped(v, shape, scalar) for v in values),
        _shaped(passes, shape, scalar),
        _shaped(imbalance, shape, scalar),
        _shaped(status, shape, scalar),
    )


_FORMULA_NOTE = """
The arguments are numbers or arrays that broadcast together; threads is the
number of threads that share the elements (default: all cores; the calling
thread does the share of a thread that cannot start).  Returns
{result}: float64 values, NaN where the element failed, and a uint8
status: OK, or DIVIDE_BY_ZERO, OVERFLOW, INVALID{convergence} for the fault of
that element.  Nothing raises for a failing element, and the math library's
report of an overflowing power is not written (the status tells of the fault).
Python numbers instead of arrays when every argument is a number."""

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
        arrays, shape, scalar = _broadcast(inputs, args, 8 * (len(fields) - 1) + 1)
        values, status = compiled(arrays, _threads(threads))
        return result_type(*(_shaped(v, shape, scalar) for v in values),
                           _shaped(status, shape, scalar))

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
