"""Shared helpers of the package's tests: bit-level comparison of float arrays."""

import numpy as np


def bits(values):
    """The IEEE bit patterns of float64 values (NaNs with the same payload compare equal)."""
    return np.asarray(values, dtype=np.float64).view(np.uint64)


def assert_same_bits(actual, expected, what=""):
    a, e = bits(actual), bits(expected)
    assert a.shape == e.shape, what
    differ = np.flatnonzero(a.ravel() != e.ravel())
    assert differ.size == 0, (
        f"{what}: {differ.size} elements differ, first at {differ[0]}: "
        f"{np.ravel(actual)[differ[0]]!r} != {np.ravel(expected)[differ[0]]!r}"
    )
