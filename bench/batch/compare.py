#!/usr/bin/python3
"""Times `valdenta-cli batch` against the numpy peer on the same rows.

    compare.py --cli CLI --input ROWS.csv --work DIR [--rounds N] [--baseline CLI]

Each round runs every case once, one after the other, so that the runs of a
round share the machine's load: the command line with 1 and 2 threads, writing
a file and /dev/null; the baseline command line, if given, likewise; and the
numpy peer (numpy_peer.py), which writes a file.  Per case it reports the
median rows/s (wall clock), the median CPU time per row (user + system) and
the peak resident memory; and as ratios the median over the rounds of each
round's ratio, which holds up better than the absolute figures on a machine
that others load.  The report also goes to DIR/compare.txt.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

PEER = Path(__file__).with_name("numpy_peer.py")


def timed(command, work):
    """Wall seconds, CPU seconds and peak RSS (KiB) of one run.  The peak is
    measured by /usr/bin/time, as this process's own children start as a copy
    of it."""
    rss_file = work / "rss.txt"
    start = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", str(rss_file)] + command,
                               stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode not in (0, 3):  # 3: some rows failed, still a full run
        sys.exit(f"{command[0]} exited with {process.returncode}")
    rss = int(rss_file.read_text().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--input", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--baseline")
    args = parser.parse_args()

    work = Path(args.work)
    with open(args.input, "rb") as f:
        rows = sum(1 for _ in f) - 1

    cases = {}
    programs = [("valdenta-cli", args.cli)] + ([("baseline", args.baseline)] if args.baseline else [])
    for name, cli in programs:
        for threads in (1, 2):
            for target in ("file", "/dev/null"):
                out = str(work / f"out-{name}.csv") if target == "file" else "/dev/null"
                cases[f"{name} threads={threads} to {target}"] = [
                    cli, "batch", args.input, "--threads", str(threads), "-o", out]
    cases["numpy peer to file"] = ["/usr/bin/python3", str(PEER), args.input, str(work / "out-peer.csv")]

    runs = {case: [] for case in cases}
    for _ in range(args.rounds):
        for case, command in cases.items():
            runs[case].append(timed(command, work))

    lines = [f"{rows} rows, {args.rounds} rounds, {os.cpu_count()} CPUs, load average "
             f"{os.getloadavg()[0]:.1f} at the end"]
    for case, results in runs.items():
        wall = statistics.median(r[0] for r in results)
        cpu = statistics.median(r[1] for r in results)
        rss = max(r[2] for r in results)
        lines.append(f"{case:42} {rows / wall:>11,.0f} rows/s  {cpu / rows * 1e6:6.2f} us CPU/row  "
                     f"peak RSS {rss / 1024:5.1f} MiB")

    def ratio(numerator, denominator, what):
        wall = statistics.median(d[0] / n[0] for n, d in zip(runs[numerator], runs[denominator]))
        cpu = statistics.median(d[1] / n[1] for n, d in zip(runs[numerator], runs[denominator]))
        lines.append(f"{what:60} {wall:6.2f}x rows/s  {cpu:6.2f}x less CPU/row")

    for threads in (1, 2):
        ratio(f"valdenta-cli threads={threads} to file", "numpy peer to file",
              f"valdenta-cli threads={threads} to file / numpy peer")
    if args.baseline:
        for threads in (1, 2):
            for target in ("file", "/dev/null"):
                case = f"threads={threads} to {target}"
                ratio(f"valdenta-cli {case}", f"baseline {case}", f"valdenta-cli / baseline, {case}")
    report = "\n".join(lines) + "\n"
    sys.stdout.write(report)
    (work / "compare.txt").write_text(report)


main()
