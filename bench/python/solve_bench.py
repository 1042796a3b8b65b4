"""Throughput of valdenta.solve on a million cases, against a numpy peer and Dask.

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python/solve_bench.py [cases] [runs]

Prints the best of `runs` wall and CPU times (default 3) and the cases per second of:
  numpy peer    the same method as a researcher writes it in numpy: the hunt
                with a fixed step, reversed and halved when it passes the
                balance, over the whole array until every case has closed
  python loop   the same hunt case by case in plain Python, timed on a twentieth
                of the cases and scaled up, for scale
  threads=1     valdenta.solve on one thread
  threads=2     valdenta.solve on two threads
  dask 2 procs  valdenta.xarray.solve on a distributed.LocalCluster of two
                single-threaded worker processes, with the inputs already on the
                workers (persisted) and the results left there (persisted), and
                with the inputs sent from and the results gathered to this process
"""

import math
import sys
import time

import numpy as np

import valdenta
import valdenta.xarray

SIGMA = 5.67e-8


def weather(n, seed=1):
    """n cases of summer weather, surfaces and radiation; every one of them closes."""
    rng = np.random.default_rng(seed)
    return dict(
        Ta=rng.uniform(5, 35, n), Rh=rng.uniform(20, 100, n), U=rng.uniform(0.5, 8, n),
        P=rng.uniform(950, 1030, n), Albedo=rng.uniform(0.1, 0.3, n),
        Ch=rng.uniform(0.001, 0.006, n), Beta=rng.uniform(0.05, 1, n),
        Sd=rng.uniform(0, 1000, n), Ld=rng.uniform(280, 420, n), G=rng.uniform(-30, 120, n))


def numpy_peer(Ta, Rh, U, P, Albedo, Ch, Beta, Sd, Ld, G, tolerance=0.0005, max_passes=100000):
    """The calculation in plain numpy, with the same surface temperature hunt."""
    def esat(T):
        return 6.1078 * 10.0 ** (7.5 * T / (T + 237.3))

    def q(e, P):
        r = e / P
        return 0.622 * r / (1 - 0.378 * r)

    Ea = esat(Ta) * (Rh * 0.01)
    Qa = q(Ea, P)
    Su = Sd * Albedo
    Avail = Sd - Su + Ld - G
    cp = 0.05 * Ta + 1005
    e = (P * Qa) / (0.378 * Qa + 0.622)
    rho = 1.293 * (273.15 / (Ta + 273.15)) * (P / 1013.25) * (1 - e / P * 0.378)
    lv = 2500000 - 2400 * Ta
    sensible = cp * rho * Ch * U
    latent = lv * rho * Beta * Ch * U

    T = Ta + 10
    step = np.full_like(T, -20.0)
    done = np.zeros(T.shape, bool)
    Lu, H, LE = (np.empty_like(T) for _ in range(3))
    for _ in range(max_passes):
        K = T + 273.15
        lu = SIGMA * K ** 4
        h = sensible * (T - Ta)
        le = latent * (q(esat(T), P) - Qa)
        R = Avail - lu - h - le
        closed = ~done & (np.abs(R) <= tolerance)
        Lu[closed], H[closed], LE[closed] = lu[closed], h[closed], le[closed]
        done |= closed
        if done.all():
            break
        step = np.where(R * step < 0, -0.5 * step, step)
        T = np.where(done, T, T + step)
    Ts = (Lu / SIGMA) ** 0.25 - 273.15
    EsTs = esat(Ts)
    Rn = Sd + Ld - Su - Lu
    with np.errstate(divide="ignore", invalid="ignore"):
        Bowen = np.where(LE == 0, np.nan, H / LE)
    return Ea, Qa, Ts, EsTs, q(EsTs, P), Su, Lu, Rn, H, LE, Bowen, LE * 86400 / lv


def python_loop_peer(Ta, Rh, U, P, Albedo, Ch, Beta, Sd, Ld, G, tolerance=0.0005):
    """The surface temperature hunt case by case in plain Python (math), for scale."""
    Ts = []
    for ta, rh, u, p, albedo, ch, beta, sd, ld, g in zip(
            *(a.tolist() for a in (Ta, Rh, U, P, Albedo, Ch, Beta, Sd, Ld, G))):
        qa = 0.622 * (r := 6.1078 * math.pow(10, 7.5 * ta / (ta + 237.3)) * rh * 0.01 / p) / (
            1 - 0.378 * r)
        avail = sd - sd * albedo + ld - g
        e = p * qa / (0.378 * qa + 0.622)
        rho = 1.293 * (273.15 / (ta + 273.15)) * (p / 1013.25) * (1 - e / p * 0.378)
        sensible = (0.05 * ta + 1005) * rho * ch * u
        latent = (2500000 - 2400 * ta) * rho * beta * ch * u
        t, step = ta + 10, -20.0
        while True:
            qs = 0.622 * (r := 6.1078 * math.pow(10, 7.5 * t / (t + 237.3)) / p) / (1 - 0.378 * r)
            R = avail - SIGMA * (t + 273.15) ** 4 - sensible * (t - ta) - latent * (qs - qa)
            if abs(R) <= tolerance:
                break
            if R * step < 0:
                step *= -0.5
            t += step
        Ts.append(t)
    return Ts


def report(label, seconds, cpu, n, baseline=None):
    ratio = f"  {baseline / seconds:5.2f} x numpy peer" if baseline else ""
    cpu = f"{cpu:8.3f} s" if cpu is not None else "       -  "
    print(f"{label:<34} {seconds:8.3f} s {cpu}  {n / seconds / 1e6:7.3f} M cases/s{ratio}",
          flush=True)


def main(n=1_000_000, runs=3):
    import dask.array
    import distributed
    import xarray as xr

    cases = weather(n)
    args = [cases[name] for name in valdenta.INPUTS]
    print(f"{n} cases, best of {runs}; solver passes: mean "
          f"{valdenta.solve(*args).passes.mean():.1f}", flush=True)
    ours = valdenta.solve(*args)
    theirs = numpy_peer(*args)
    print(f"numpy peer vs valdenta, largest |Ts difference|: "
          f"{np.nanmax(np.abs(theirs[2] - ours.Ts)):.2e} °C", flush=True)

    def dataset(seed):
        data = weather(n, seed)
        return xr.Dataset({name: ("case", dask.array.from_array(data[name], chunks=n // 8))
                           for name in valdenta.INPUTS})

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=50) as cluster, \
            distributed.Client(cluster):
        # Each run gets inputs of its own: equal inputs would give equal task
        # keys, and the cluster would hand back the results it still holds.
        resident = [dataset(100 + r).persist() for r in range(runs)]
        sent = [dataset(200 + r) for r in range(runs)]
        distributed.wait(resident)

        def on_cluster(r):
            out = valdenta.xarray.solve(resident[r]).persist()
            distributed.wait(out)

        sample = n // 20
        variants = {
            "numpy peer": lambda r: numpy_peer(*args),
            f"python loop peer (x20 of {sample})":
                lambda r: python_loop_peer(*(a[:sample] for a in args)),
            "valdenta.solve threads=1": lambda r: valdenta.solve(*args, threads=1),
            "valdenta.solve threads=2": lambda r: valdenta.solve(*args, threads=2),
            "dask 2 procs (data on workers)": on_cluster,
            "dask 2 procs (send and gather)": lambda r: valdenta.xarray.solve(sent[r]).compute(),
        }
        # Rounds of every variant in turn, so that a change in the machine's
        # load falls on all of them; the best of each is reported.
        # CPU time is this process's, all its threads: for the cluster only wall time counts.
        best = dict.fromkeys(variants, float("inf"))
        cpu = dict.fromkeys(variants, float("inf"))
        for r in range(runs):
            for label, work in variants.items():
                start, start_cpu = time.perf_counter(), time.process_time()
                work(r)
                best[label] = min(best[label], time.perf_counter() - start)
                cpu[label] = min(cpu[label], time.process_time() - start_cpu)
    loop = f"python loop peer (x20 of {sample})"
    best[loop] *= n / sample
    cpu[loop] *= n / sample

    print(f"{'':<34} {'wall':>8}   {'cpu':>8}")
    peer = best.pop("numpy peer")
    report("numpy peer", peer, cpu["numpy peer"], n)
    for label, seconds in best.items():
        report(label, seconds, None if label.startswith("dask") else cpu[label], n, peer)
    one, two = best["valdenta.solve threads=1"], best["valdenta.solve threads=2"]
    print(f"threads=2 / threads=1 rate: {one / two:.2f}")
    for label in ("dask 2 procs (data on workers)", "dask 2 procs (send and gather)"):
        print(f"{label} / threads=2 rate: {two / best[label]:.2f}")


if __name__ == "__main__":
    main(*(int(a) for a in sys.argv[1:]))
