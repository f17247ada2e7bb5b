"""The interpreter after runs that end in trapped arithmetic faults, and run_many stopped
by a KeyboardInterrupt."""

import concurrent.futures
import ctypes
import ctypes.util
import math
import os
import signal
import threading
import time
import warnings

import numpy as np
import pytest

import principal03

libm = ctypes.CDLL(ctypes.util.find_library("m"))
libc = ctypes.CDLL(None)
FE_UPWARD = 0x800  # x86-64

# Cases that end in each trapped fault of the unit, and the example that completes.
FAULTS = [((1, 2, 0.25, 0.25, 8, 0.001), "M6103"),        # divide by zero in the residuals
          ((1, 2, 0.0, 0.25, 8, 0.001), "M6101"),         # invalid: a zero step
          ((1e300, 0, 4e307, -3e307, 8, 0.5), None)]      # far out: whatever it ends in
EXAMPLE = (1, 2, 0.125, 0.25, 8, 0.001)


def fp_environment():
    """The x87 control word and MXCSR's controls (its flags left out: any operation may
    raise them) of this thread, from fegetenv (glibc's x86-64 fenv_t)."""
    env = (ctypes.c_ubyte * 32)()
    assert libm.fegetenv(env) == 0
    raw = bytes(env)
    return int.from_bytes(raw[0:2], "little"), int.from_bytes(raw[28:32], "little") & ~0x3F


def fpe_action():
    """The process's action for SIGFPE as sigaction reports it (the handler's address)."""
    action = (ctypes.c_ubyte * 256)()
    assert libc.sigaction(signal.SIGFPE, None, action) == 0
    return bytes(action)[:8]


def test_the_interpreter_is_whole_after_trapped_faults():
    example = principal03.run(*EXAMPLE)
    before = fp_environment(), fpe_action(), signal.getsignal(signal.SIGFPE)
    libm.fesetround(FE_UPWARD)
    try:
        upward = fp_environment()
        for values, code in FAULTS:
            r = principal03.run(*values)
            assert not r.outcome.complete and (code is None or r.outcome.code == code)
        many = principal03.run_many(*np.array([v for v, _ in FAULTS] * 1000).T)
        assert {"M6101", "M6103"} <= set(many["code"].astype(str))
        # The caller's rounding and masks are as they were, on this thread.
        assert fp_environment() == upward
        assert libm.fegetround() == FE_UPWARD
    finally:
        libm.fesetround(0)
    assert (fp_environment(), fpe_action(), signal.getsignal(signal.SIGFPE)) == before
    # Python's and NumPy's arithmetic still give infinities and NaNs quietly.
    assert 1e308 * 10 == math.inf and math.isnan(math.inf - math.inf)
    with pytest.raises(ZeroDivisionError):
        1.0 / 0.0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert np.isinf(np.float64(1) / np.float64(0)) and np.isnan(np.float64(0) / np.float64(0))
    # And the runs are what they were.
    again = principal03.run(*EXAMPLE)
    assert again.saida == example.saida and (again.x1 == example.x1).all()


def test_faults_on_many_threads_at_once_stay_in_their_runs():
    cases = [FAULTS[i % 3][0] if i % 4 else EXAMPLE for i in range(400)]
    alone = {c: principal03.run(*c) for c in set(cases)}
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        together = list(pool.map(lambda c: principal03.run(*c), cases))
    for c, r in zip(cases, together):
        want = alone[c]
        assert (r.saida, r.outcome, r.verdict) == (want.saida, want.outcome, want.verdict)


def test_keyboard_interrupt_stops_run_many_within_a_second():
    # 4 * 10^6 cases of niter 2000: minutes of work on every core.
    xs = np.linspace(-1, 1, 2000)
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(1.0, interrupt)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        principal03.run_many(1, 2, xs, xs[:, None], 2000, 0.001)
    ended = time.monotonic()
    timer.join()
    assert sent and ended - sent[0] < 1.0, ended - sent[0]
    print(f"stopped {ended - sent[0]:.3f} s after SIGINT")
    # The next study runs whole.
    rows = principal03.run_many(1, 2, xs[:100], 0.25, 60, 0.001)
    for i in (0, 37, 99):
        r = principal03.run(1, 2, xs[i], 0.25, 60, 0.001, saida=False)
        assert (rows["code"][i], rows["lines"][i], rows["repeat_length"][i]) == (
            r.outcome.code, r.lines, r.repeat_length)


def test_keyboard_interrupt_during_one_run_is_raised_when_it_ends():
    # The signal comes while the library calls back with the lines of a long run: the
    # interrupt must not be lost in the callback.
    timer = threading.Timer(0.1, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        principal03.run(1, 2, 0.125, 0.25, 3 * 10**6, 0.001)
    timer.join()
    r = principal03.run(*EXAMPLE)
    assert r.verdict == "root" and len(r.x1) == 8
