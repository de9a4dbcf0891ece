#!/usr/bin/env python3
"""Runs two or more builds of a benchmark program in turn, pinned to one core
(or to the cores --core lists, for work that uses a second thread), and
prints the median of every counter per build.

On a shared machine the load moves from one minute to the next; running the
builds alternately puts both under the same load, and the median of many
runs leaves out the runs that a burst of load spoiled. Ratios between builds
are taken of the medians; for counters that are themselves ratios within one
run (a growth against the bus count, a time against a reference loop), the
median of the per-run values is the fairer figure, and it is the one printed.

  bench/alternate.py --core 6 --runs 20 --filter NewtonPhaseGrowth \\
      /tmp/before/kelvora_bench build/bench/kelvora_bench
  bench/alternate.py --core 6,7 --runs 9 --filter NewtonAgainstKluCase ...
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

# Fields of the benchmark library's report that are not counters.
NOT_COUNTERS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "iterations", "time_unit", "aggregate_name", "aggregate_unit",
    "label", "error_occurred", "error_message", "skipped",
}


def load_average():
    try:
        return os.getloadavg()[0]
    except OSError:
        return float("nan")


def run_once(binary, core, pattern):
    command = ["taskset", "-c", str(core), binary, "--benchmark_filter=" + pattern, "--benchmark_format=json"]
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"{binary} ended with {done.returncode}: {done.stderr.strip()[-400:]}")
    report = json.loads(done.stdout)
    runs = {}
    for entry in report.get("benchmarks", []):
        values = {k: v for k, v in entry.items() if k not in NOT_COUNTERS and isinstance(v, (int, float))}
        runs[entry["name"]] = values
    return runs


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--core", default="6", help="core to pin every run to, or a list of cores (taskset's form: 6,7)")
    parser.add_argument("--runs", type=int, default=15, help="runs of each build")
    parser.add_argument("--filter", required=True, help="benchmark filter (a regular expression)")
    parser.add_argument("--counters", default="", help="only counters whose name holds one of these, comma-separated")
    parser.add_argument("binaries", nargs="+", help="the benchmark program of each build, the reference first")
    args = parser.parse_args()
    if args.runs < 1:
        sys.exit("--runs must be at least 1")
    wanted = [w for w in args.counters.split(",") if w]

    samples = [dict() for _ in args.binaries]  # per build: name -> counter -> values
    loads = [load_average()]
    for _ in range(args.runs):
        for b, binary in enumerate(args.binaries):
            for name, values in run_once(binary, args.core, args.filter).items():
                per = samples[b].setdefault(name, {})
                for key, value in values.items():
                    per.setdefault(key, []).append(value)
        loads.append(load_average())

    print(f"{args.runs} runs of each build on {'cores' if ',' in args.core or '-' in args.core else 'core'} {args.core}, "
          f"load {min(loads):.1f} to {max(loads):.1f}; medians")
    header = "".join(f"{'build ' + str(b + 1):>14}" for b in range(len(args.binaries)))
    for name in samples[0]:
        print(f"\n{name}")
        print(f"{'counter':<36}{header}{'last/first':>12}")
        # Counters of every build: one that a build lacks shows nan there.
        keys = set()
        for b in range(len(args.binaries)):
            keys.update(samples[b].get(name, {}))
        for key in sorted(keys):
            if wanted and not any(w in key for w in wanted):
                continue
            medians = []
            for b in range(len(args.binaries)):
                values = samples[b].get(name, {}).get(key, [])
                medians.append(statistics.median(values) if values else float("nan"))
            ratio = medians[-1] / medians[0] if medians[0] else float("nan")
            cells = "".join(f"{m:>14.6g}" for m in medians)
            print(f"{key:<36}{cells}{ratio:>12.3f}")
    for b, binary in enumerate(args.binaries):
        print(f"build {b + 1}: {binary}")


if __name__ == "__main__":
    main()
