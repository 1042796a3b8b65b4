"""The formula library over arrays: bindings, signatures and documentation, fault statuses."""

import inspect

import numpy as np
import pytest

import valdenta
from valdenta import _docs
from conftest import assert_same_bits

BOUND = [name for name in _docs.FORMULAS if name != "solveTsTraced"]


@pytest.mark.parametrize("name", BOUND)
def test_each_formula_is_bound_with_the_headers_parameters_and_text(name):
    function = getattr(valdenta, name)
    inputs, outputs, doc = _docs.FORMULAS[name]
    assert list(inspect.signature(function).parameters) == inputs + ["threads"]
    assert doc in function.__doc__ and "Reference:" in function.__doc__
    result = function(*([1.5] * len(inputs)))
    assert result._fields[1:-1] == tuple(outputs) and result._fields[-1] == "status"
    with pytest.raises(TypeError, match=f"{name}\\(\\) takes {len(inputs)} arguments"):
        function(*([1.0] * (len(inputs) + 1)))


def test_values_of_the_formulas_documented_exactly():
    assert valdenta.getEsat(0).value == 6.1078
    assert valdenta.getRho(0, 1013.25, 0).value == 1.293
    assert valdenta.getTdew(6.11).value == 0.0
    P0 = np.array([1000.0, 850.5])
    assert_same_bits(valdenta.getPz(P0, 12.0, 0.0).value, P0)
    assert valdenta.getEpsy(20, 20, 1000).value == valdenta.getEsat(20).value


@pytest.mark.parametrize("call, status", [
    (lambda: valdenta.getEsat(-237.3), valdenta.DIVIDE_BY_ZERO),
    (lambda: valdenta.getQ(1.0, 0.0), valdenta.DIVIDE_BY_ZERO),
    (lambda: valdenta.getQsat(-240.0, 1013.2), valdenta.INVALID),
    (lambda: valdenta.getPz(1000.0, 15.0, 1e6), valdenta.INVALID),
    (lambda: valdenta.getScaledProduct(1e300, 1e300), valdenta.OVERFLOW),
    (lambda: valdenta.getTsEq(500.0, -237.3, 1013.2), valdenta.DIVIDE_BY_ZERO),
    (lambda: valdenta.solveTs(-520, 0, 15, 0.0063, 1013.2, 0.001, 0.2), valdenta.NO_CONVERGENCE),
])
def test_faults_are_statuses_with_nan_values(call, status):
    result = call()
    assert result.status == status
    assert all(np.isnan(v) for v in result[:-1])


def test_faulting_elements_do_not_touch_their_neighbours():
    T = np.array([20.0, -237.3, 21.0, np.nextafter(-237.3, -238), 22.0])
    result = valdenta.getQsat(T, 1013.2)
    np.testing.assert_array_equal(result.status, [0, valdenta.DIVIDE_BY_ZERO, 0, valdenta.INVALID, 0])
    for i in (0, 2, 4):
        assert_same_bits(result.value[i], valdenta.getQsat(T[i], 1013.2).value)


def test_the_solver_gives_what_solve_uses():
    r = valdenta.solve(15, 60, 2, 1013.2, 0.1, 0.001, 0.2, 300, 300, 50)
    ts = valdenta.solveTs(300 - r.Su + 300 - 50, 2, 15, r.Qa, 1013.2, 0.001, 0.2)
    assert (ts.Ts, ts.Lu, ts.H, ts.LE) == (r.Ts, r.Lu, r.H, r.LE)


def test_a_dew_point_warning_is_one_line_for_the_call(capfd):
    valdenta.getTdew(np.zeros(100_000))
    valdenta.getLdownClear(20.0, np.array([10.0, 0.0, -1.0, np.nan]), threads=2)
    valdenta.getTdew(0.0)
    assert capfd.readouterr().err == (
        'getTdew: warning: "e" is 0.0 (hPa) in 100000 of 100000 elements.\n'
        'getTdew: warning: "e" is 0.0 (hPa) in 3 of 4 elements.\n'
        'getTdew: warning: "e" is 0.0 (hPa).\n')
