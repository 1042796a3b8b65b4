"""The caller's floating-point environment neither changes the results nor gets our flags.

Each case runs in a fresh interpreter, since it changes the rounding mode or
the traps of the process's main thread through the C library.
"""

import os
import subprocess
import sys
import textwrap

SETUP = textwrap.dedent("""
    import ctypes, numpy as np, valdenta
    libm = ctypes.CDLL("libm.so.6")
    FE_INVALID, FE_DIVBYZERO, FE_OVERFLOW, FE_UPWARD, FE_ALL = 0x01, 0x04, 0x08, 0x800, 0x3d
    rng = np.random.default_rng(3)
    cases = (rng.uniform(-20, 40, 20000), 60, rng.uniform(0, 8, 20000), 1013.2, 0.1, 0.002,
             0.5, 600.0, 300.0, 20.0)
    faulting = (np.array([-237.3, 15, -240, 15]), 60, 2, 1013.2, 0.1, 0.001, 0.2,
                np.array([300, 1e308, 300, np.inf]), np.array([300, 1e308, 300, 300]), 50)
""")


def run(body):
    code = SETUP + textwrap.dedent(body)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=os.environ, stdin=subprocess.DEVNULL, check=False)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_rounding_mode_of_the_caller_changes_nothing():
    run("""
        reference = valdenta.solve(*cases)
        assert libm.fesetround(FE_UPWARD) == 0
        for threads in (1, 2):
            r = valdenta.solve(*cases, threads=threads)
            assert libm.fegetround() == FE_UPWARD
            for a, b in zip(reference, r):
                assert (np.asarray(a).view(np.uint8) == np.asarray(b).view(np.uint8)).all()
    """)


def test_traps_of_the_caller_do_not_stop_the_computation():
    out = run("""
        libm.feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW)
        r = valdenta.solve(*faulting, threads=2)
        libm.fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW)
        print(list(r.status))
    """)
    assert out.strip() == "[1, 2, 3, 3]"


def test_flags_neither_reach_the_caller_nor_come_from_it():
    # The compiled functions are called directly, and numpy touched only after
    # the flag test: numpy clears the flags in its own arithmetic, which would
    # hide what the computation left.
    run("""
        from valdenta import _valdenta
        failing = [np.broadcast_to(np.asarray(a, np.float64), (4,)).reshape(-1) for a in faulting]
        defaults = [np.array([v], np.float64) for v in (15, 60, 2, 1013.2, 0.1, 0.001, 0.2, 300, 300, 50)]
        T = np.array([-237.3, -240.0, 20.0])
        for threads in (1, 2):
            libm.feclearexcept(FE_ALL)
            values, passes, imbalance, status = _valdenta.solve(failing, threads)
            value, esat_status = _valdenta.getQsat([T, T], threads)
            assert libm.fetestexcept(FE_ALL) == 0, libm.fetestexcept(FE_ALL)
            assert list(status) == [1, 2, 3, 3] and list(esat_status) == [1, 3, 0]
            libm.feraiseexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW)
            values, passes, imbalance, status = _valdenta.solve(defaults, threads)
            assert libm.fetestexcept(FE_ALL) == FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW
            assert status[0] == valdenta.OK and values[2][0] == 28.095550537109375
    """)
