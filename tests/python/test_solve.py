"""valdenta.solve: values, shapes, threads, argument errors and the interpreter's lock."""

import doctest
import pathlib
import re
import threading
import time

import numpy as np
import pytest

import valdenta
from conftest import assert_same_bits

DEFAULTS = (15, 60, 2, 1013.2, 0.1, 0.001, 0.2, 300, 300, 50)


def test_defaults_give_calculates_result():
    assert valdenta.DEFAULTS == dict(zip(valdenta.INPUTS, DEFAULTS))
    r = valdenta.solve(**valdenta.DEFAULTS)
    assert r.status == valdenta.OK
    assert r.Ts == 28.095550537109375 and r.passes == 26
    assert r.Su == 30.0
    assert r.Rn == 300.0 + 300.0 - 30.0 - r.Lu
    assert abs(r.Ea - 10.2314) < 5e-5 and abs(r.Evap - 0.732631) < 5e-7
    assert abs(r.Bowen - 1.53933) < 5e-6 and abs(r.imbalance) <= 0.0005
    assert all(isinstance(v, float) for v in r[:12]) and isinstance(r.passes, int)


def test_bowen_is_nan_where_there_is_no_evaporation():
    # Beta, U or Ch of 0 give LE = 0 (the window shows "***"); the last case
    # is a negative ratio, which stays a number.
    U = np.array([2.0, 0.0, 2.0, 2.0, 5.0])
    Ch = np.array([0.001, 0.001, 0.0, 0.001, 0.005])
    Beta = np.array([0.0, 0.2, 0.2, 0.2, 1.0])
    Ta, Rh, Albedo, Sd, G = ([15, 15, 15, 15, 30], [60, 60, 60, 60, 20], [0.1] * 4 + [0.2],
                             [300] * 4 + [100], [50] * 4 + [0])
    r = valdenta.solve(Ta, Rh, U, 1013.2, Albedo, Ch, Beta, Sd, 300, G)
    assert (r.status == valdenta.OK).all()
    np.testing.assert_array_equal(r.LE[:3], 0.0)
    assert np.isnan(r.Bowen[:3]).all() and (r.Evap[:3] == 0).all()
    assert_same_bits(r.Bowen[3:], r.H[3:] / r.LE[3:])
    assert abs(r.Bowen[4] - -1.035) < 5e-4
    assert np.isnan(valdenta.solve(**{**valdenta.DEFAULTS, "Beta": 0}).Bowen)


def test_version_is_the_projects():
    top = (pathlib.Path(__file__).parents[2] / "CMakeLists.txt").read_text()
    assert valdenta.__version__ == re.search(r"project\(Valdenta VERSION ([\d.]+)", top)[1]


def test_the_example_of_the_documentation_runs():
    failed, attempted = doctest.testmod(valdenta)
    assert attempted > 0 and failed == 0


def test_arguments_broadcast_and_keep_their_shape():
    Ta = np.linspace(0, 30, 4).reshape(4, 1)
    Sd = np.array([0.0, 200.0, 800.0])
    r = valdenta.solve(Ta, 60, 2, 1013.2, 0.1, 0.001, 0.2, Sd, 300, [50.0])
    assert r.Ts.shape == r.status.shape == r.passes.shape == (4, 3)
    assert r.Ts.dtype == np.float64 and r.status.dtype == np.uint8
    for i in range(4):
        for j in range(3):
            one = valdenta.solve(Ta[i, 0], 60, 2, 1013.2, 0.1, 0.001, 0.2, Sd[j], 300, 50)
            assert_same_bits(r.Ts[i, j], one.Ts)
    # Strided, reversed and integer inputs are read as they are.
    Ta = np.arange(40.0)[::-3]
    r = valdenta.solve(Ta, np.full(14, 60, np.int64), *DEFAULTS[2:])
    assert_same_bits(r.Ts, [valdenta.solve(t, *DEFAULTS[1:]).Ts for t in Ta])


def mixed_cases(n):
    """n cases of every kind, ok and failing, interleaved."""
    rng = np.random.default_rng(7)
    Ta = rng.uniform(-20, 40, n)
    Ta[::11] = -237.3  # division by zero
    Rh = rng.uniform(0, 100, n)
    Rh[::13] = 101  # refused
    U = rng.uniform(0, 8, n)
    G = rng.uniform(-50, 150, n)
    U[::17], G[::17] = 0.0, 2000.0  # no balance
    return Ta, Rh, U, 1000.0, 0.2, 0.003, 0.5, 500.0, 320.0, G


@pytest.mark.parametrize("threads", [2, 3, 16])
def test_threads_split_the_work_without_changing_a_bit(threads):
    cases = mixed_cases(5000)
    one = valdenta.solve(*cases, threads=1)
    many = valdenta.solve(*cases, threads=threads)
    for name, a, b in zip(one._fields, one, many):
        assert_same_bits(a, b, name) if a.dtype == np.float64 else np.testing.assert_array_equal(a, b)
    assert {valdenta.OK, valdenta.DIVIDE_BY_ZERO, valdenta.OUT_OF_RANGE,
            valdenta.NO_CONVERGENCE} <= set(one.status)


def test_failing_elements_are_nan_with_their_status():
    r = valdenta.solve(*mixed_cases(200))
    failed = r.status != valdenta.OK
    for name in valdenta.RESULTS:
        values = getattr(r, name)
        assert np.isnan(values[failed]).all() and not np.isnan(values[~failed]).any(), name
    assert (r.passes[r.status == valdenta.NO_CONVERGENCE] == valdenta.MAX_SOLVER_PASSES).all()
    assert np.isnan(r.imbalance[failed]).all()


def test_empty_arrays_give_empty_results():
    r = valdenta.solve(np.empty((0, 3)), *DEFAULTS[1:])
    assert r.Ts.shape == (0, 3)


@pytest.mark.parametrize("args, kwargs, error, message", [
    (("15",) + DEFAULTS[1:], {}, TypeError, "Ta must be a real number"),
    ((15, 60j) + DEFAULTS[2:], {}, TypeError, "Rh must be a real number"),
    ((15, 60, [1, 2]) + DEFAULTS[3:], {"threads": 1}, None, None),
    ((np.zeros(3), np.zeros(4)) + DEFAULTS[2:], {}, ValueError, "Ta (3,), Rh (4,)"),
    ((None,) + DEFAULTS[1:], {}, TypeError, "Ta must be"),
    (DEFAULTS, {"threads": 0}, ValueError, "threads must be at least 1"),
    (DEFAULTS, {"threads": 1.5}, TypeError, "threads must be a positive int"),
    (DEFAULTS[:9], {}, TypeError, "G"),
    # A masked element has a value under its mask, which would be computed.
    ((np.ma.masked_array([15.0, 16.0], mask=[False, True]),) + DEFAULTS[1:], {}, ValueError,
     "Ta has masked elements"),
    (DEFAULTS[:5] + (np.ma.masked_less([0.001, -1.0], 0),) + DEFAULTS[6:], {}, ValueError,
     "Ch has masked elements"),
    ((np.ma.masked_array([15.0, 16.0], mask=False),) + DEFAULTS[1:], {}, None, None),
])
def test_wrong_arguments_raise_clear_errors(args, kwargs, error, message):
    if error is None:
        valdenta.solve(*args, **kwargs)
        return
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        valdenta.solve(*args, **kwargs)


def test_the_lock_is_released_while_computing():
    cases = (np.linspace(-10, 40, 500_000),) + DEFAULTS[1:]
    call = {}

    def work():
        call["start"] = time.perf_counter()
        valdenta.solve(*cases, threads=1)
        call["end"] = time.perf_counter()

    worker = threading.Thread(target=work)
    worker.start()
    ticks = []
    while worker.is_alive():
        ticks.append(time.perf_counter())
        time.sleep(0.001)
    worker.join()
    start, end = call["start"], call["end"]
    assert end - start > 0.2
    # Holding the lock, the solve would keep this thread from waking until it ends.
    inside = [t for t in ticks if start + 0.05 < t < end - 0.05]
    assert len(inside) >= 10, (len(inside), end - start)
