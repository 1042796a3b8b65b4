"""valdenta.xarray.solve on a distributed cluster of two worker processes.

A gridded dataset of 200 x 200 cells x 48 hours in chunks is computed on the
cluster, and a sample of cells is checked bit for bit against valdenta.solve.
"""

import numpy as np
import pytest
import xarray as xr

import valdenta
import valdenta.xarray
from conftest import assert_same_bits

distributed = pytest.importorskip("distributed")


def grid():
    ny, nx, nt = 200, 200, 48
    rng = np.random.default_rng(2024)
    hour = np.arange(nt) % 24
    day = np.clip(np.sin((hour - 6) / 12 * np.pi), 0, None)  # the sun, 0 at night
    lat = np.linspace(30, 45, ny)[:, None, None]
    Ta = 32 - 0.6 * (lat - 30) + 6 * day + rng.normal(0, 1.5, (ny, nx, nt))
    ds = xr.Dataset(
        {
            "Ta": (("y", "x", "time"), Ta),
            "Rh": (("y", "x", "time"), np.clip(rng.normal(70, 15, (ny, nx, nt)), 5, 100)),
            "U": (("y", "x", "time"), rng.gamma(2.0, 1.5, (ny, nx, nt))),
            "Sd": (("time",), 850 * day),
            "Ld": (("y", "x", "time"), 330 + rng.normal(0, 20, (ny, nx, nt))),
            "Albedo": (("y", "x"), rng.uniform(0.1, 0.3, (ny, nx))),
        },
        coords={"y": np.arange(ny), "x": np.arange(nx), "time": np.arange(nt)},
    )
    return ds.chunk({"y": 50, "x": 100, "time": 24})


def test_two_worker_processes_give_the_values_of_solve(tmp_path):
    constants = dict(P=1005.0, Ch=0.003, Beta=0.4, G=15.0)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, local_directory=str(tmp_path),
                                  silence_logs=50) as cluster, distributed.Client(cluster):
        ds = grid()
        out = valdenta.xarray.solve(ds, **constants).compute()
        assert len(cluster.workers) == 2
    assert out.Ts.shape == (200, 200, 48)
    assert (out.status.values == valdenta.OK).mean() > 0.99

    rng = np.random.default_rng(5)
    y, x, t = (rng.integers(0, n, 500) for n in (200, 200, 48))
    ds = ds.compute()
    sample = valdenta.solve(ds.Ta.values[y, x, t], ds.Rh.values[y, x, t], ds.U.values[y, x, t],
                            constants["P"], ds.Albedo.values[y, x], constants["Ch"],
                            constants["Beta"], ds.Sd.values[t], ds.Ld.values[y, x, t],
                            constants["G"])
    for name in sample._fields:
        assert_same_bits(out[name].values[y, x, t].astype(np.float64),
                         getattr(sample, name).astype(np.float64), name)
