"""What the machine and the caller limit: threads that cannot start, memory, signals (Ctrl+C)."""

import contextlib
import math
import os
import resource
import signal
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import valdenta
from conftest import assert_same_bits

DEFAULTS = (15, 60, 2, 1013.2, 0.1, 0.001, 0.2, 300, 300, 50)


@contextlib.contextmanager
def address_space_beyond_use(spare_bytes):
    """Limits the address space to what the process maps now plus `spare_bytes`."""
    mapped = os.sysconf("SC_PAGE_SIZE") * int(open("/proc/self/statm").read().split()[0])
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (mapped + spare_bytes, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))


# Threads that cannot start: the address space leaves no room for the stacks
# of 8 MiB (RLIMIT_STACK when the interpreter starts) of all, or of any, of
# the 63 helpers.  A process limit of the user would do the same, but root
# is exempt from it and other processes count against it.
@pytest.mark.parametrize("spare_mib", [4, 40])
def test_threads_that_cannot_start_leave_their_share_to_the_caller(spare_mib):
    code = textwrap.dedent(f"""
        import threading, numpy as np, valdenta
        from test_limits import address_space_beyond_use, DEFAULTS
        cases = (np.linspace(-10, 40, 16384),) + DEFAULTS[1:]
        expected = valdenta.solve(*cases, threads=1)
        with address_space_beyond_use({spare_mib} << 20):
            try:
                threading.Thread(target=lambda: None).start()
                started = "a thread started"
            except RuntimeError:
                started = "no thread started"
            result = valdenta.solve(*cases, threads=64)
        for a, b in zip(expected, result):
            assert (a.view(np.uint8) == b.view(np.uint8)).all()
        print(started)
    """)
    eight_mib = 8 << 20
    done = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, stdin=subprocess.DEVNULL,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)), check=False,
        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_STACK, (eight_mib, eight_mib)))
    assert done.returncode == 0, done.stderr
    assert done.stdout == ("no thread started\n" if spare_mib < 8 else "a thread started\n")


def test_a_broadcast_beyond_the_memory_is_refused_with_its_shape():
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    side = math.isqrt(memory // 16) + 1  # side² elements of 17 bytes and more
    column, row = np.zeros((side, 1)), np.zeros((1, side))
    # Should the check fail, allocating stops at the limit instead of the
    # kernel ending the test when the pages are written.
    with address_space_beyond_use(1 << 30):
        with pytest.raises(MemoryError, match=rf"shape \({side}, {side}\), {side * side} elements"):
            valdenta.solve(column, row, *DEFAULTS[2:])
        with pytest.raises(MemoryError, match=rf"shape \({side}, {side}\)"):
            valdenta.getQ(column, row)
    small = valdenta.solve(np.zeros((300, 1)), np.zeros((1, 300)), *DEFAULTS[2:])
    assert small.Ts.shape == (300, 300)


@contextlib.contextmanager
def alarm_soon(handler):
    """SIGALRM in 5 ms: within the call that follows (if before it, no matter)."""
    previous = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.005)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


@pytest.mark.parametrize("threads", [1, 3])
def test_signal_handlers_run_while_solve_computes(threads):
    # SIGALRM comes 5 ms after the start, long before the last element is read
    # (a million take about 2 s of one core here); the handler makes that
    # element's humidity out of range in the array that solve reads in place.
    # Run only after the call, it would change no result.
    Ta, Rh = np.linspace(-10, 40, 1_000_000), np.full(1_000_000, 60.0)
    calls = []

    def handler(signum, frame):
        calls.append(signum)
        Rh[-1] = 150.0

    with alarm_soon(handler):
        r = valdenta.solve(Ta, Rh, *DEFAULTS[2:], threads=threads)
    assert calls == [signal.SIGALRM]
    assert r.status[-1] == valdenta.OUT_OF_RANGE
    assert (r.status[:-1] == valdenta.OK).all()


@pytest.mark.parametrize("call, rest", [
    (valdenta.solve, DEFAULTS[1:]),
    (valdenta.solveTs, (2, 15, 0.0063, 1013.2, 0.001, 0.2)),
])
def test_ctrl_c_raises_keyboard_interrupt_out_of_the_call(call, rest):
    args = (np.linspace(-10, 400, 1_000_000),) + rest
    with alarm_soon(signal.default_int_handler):  # what SIGINT runs
        with pytest.raises(KeyboardInterrupt):
            call(*args, threads=2)
    # Nothing is left behind: the next call gives the same bits as ever.
    few = tuple(a[:1000] if isinstance(a, np.ndarray) else a for a in args)
    assert_same_bits(call(*few, threads=2)[0], call(*few, threads=1)[0])
