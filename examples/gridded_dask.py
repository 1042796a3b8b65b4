"""The surface energy balance over a gridded dataset on a Dask cluster.

    /usr/bin/python3 examples/gridded_dask.py                       # a local cluster
    /usr/bin/python3 examples/gridded_dask.py --workers 4 --ny 800  # bigger
    /usr/bin/python3 examples/gridded_dask.py --scheduler tcp://10.0.0.5:8786

Without --scheduler it starts a distributed.LocalCluster of --workers processes
on this machine.  With --scheduler it uses a running cluster instead, for
example one started with `dask scheduler` on one machine and `dask worker
tcp://10.0.0.5:8786` on each of the others; every worker needs the valdenta
package installed (python3-valdenta, or `cmake --install` of its build).

The weather is synthetic (a diurnal cycle with noise) and is generated on the
workers chunk by chunk; with real data, open it with
xarray.open_mfdataset(..., chunks={...}) and rename the variables to Ta, Rh,
U, P, Albedo, Ch, Beta, Sd, Ld, G.  Only small summaries come back to this
process; to keep the full results, write them with out.to_netcdf(path) or
out.to_zarr(path) instead.
"""

import argparse
import time

import dask.array as da
import distributed
import numpy as np
import xarray as xr

import valdenta
import valdenta.xarray


def synthetic_weather(ny, nx, nt, chunks):
    """Hourly weather on an ny x nx grid, lazily: nothing is computed here."""
    shape = (ny, nx, nt)
    dims = ("y", "x", "time")
    random = da.random.RandomState(1)
    hour = np.arange(nt) % 24
    sun = np.clip(np.sin((hour - 6) / 12 * np.pi), 0, None)  # 0 at night
    latitude = np.linspace(45, 30, ny)[:, None, None]
    Ta = 32 - 0.6 * (latitude - 30) + 6 * sun + random.normal(0, 1.5, shape, chunks=chunks)
    return xr.Dataset(
        {
            "Ta": (dims, Ta),
            "Rh": (dims, da.clip(random.normal(70, 15, shape, chunks=chunks), 5, 100)),
            "U": (dims, random.gamma(2.0, 1.5, shape, chunks=chunks)),
            "Sd": (("time",), 850 * sun),
            "Ld": (dims, 330 + random.normal(0, 20, shape, chunks=chunks)),
            "Albedo": (("y", "x"), random.uniform(0.1, 0.3, (ny, nx), chunks=chunks[:2])),
        },
        coords={"y": latitude.ravel(), "x": np.arange(nx), "time": np.arange(nt)},
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=2, help="local worker processes")
    parser.add_argument("--ny", type=int, default=400)
    parser.add_argument("--nx", type=int, default=400)
    parser.add_argument("--hours", type=int, default=96)
    args = parser.parse_args()

    if args.scheduler:
        client = distributed.Client(args.scheduler)
    else:
        cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                           dashboard_address=None)
        client = distributed.Client(cluster)
    print(f"cluster: {len(client.scheduler_info()['workers'])} workers")

    chunks = (100, 100, 24)
    weather = synthetic_weather(args.ny, args.nx, args.hours, chunks).persist()
    distributed.wait(weather)  # generate the inputs first, so the timing below is the solve

    out = valdenta.xarray.solve(weather, P=1005.0, Ch=0.003, Beta=0.4, G=15.0)
    start = time.perf_counter()
    out = out.persist()
    distributed.wait(out)
    seconds = time.perf_counter() - start
    cases = args.ny * args.nx * args.hours
    print(f"{cases:,} cases in {seconds:.2f} s: {cases / seconds / 1e6:.2f} million per second")

    # Summaries computed on the cluster; only they travel back.
    failed = int((out.status != valdenta.OK).sum().compute())
    mean_ts = out.Ts.mean("time").compute()
    evaporation = (out.Evap.mean("time")).compute()  # mm/day, averaged over the hours
    print(f"failed cases: {failed}")
    print(f"surface temperature, grid mean over time: {float(mean_ts.mean()):.2f} °C "
          f"(cells from {float(mean_ts.min()):.2f} to {float(mean_ts.max()):.2f})")
    print(f"evaporation, grid mean: {float(evaporation.mean()):.3f} mm/day")
    client.close()


if __name__ == "__main__":
    main()
