#!/usr/bin/env python3
"""Measures extraction by the tool against tar, unzip and a minimal floor
program, on the same entries and the same disk. Each extractor runs in a
fresh empty directory, the four interleaved, and the best of several runs
counts, in CPU seconds (user + system) of the child process. The page cache
is not dropped: the inputs are warm in memory for every run alike.

  python3 bench/run.py [--build DIR] [--tool PATH] [--work DIR] [--runs N] [--smoke]

--smoke unpacks a few entries once, checks every extractor's output and the
script's own working, and judges no target (for CI). Otherwise the exit
status is 1 when a target is missed."""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workload  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
KINDS = ("tool", "tar", "unzip", "floor")
MIB = 1024 * 1024

# The targets: CPU against tar and against the floor, system calls per
# entry, and resident memory beyond the archive's own size.
MAX_OF_TAR = 1.05
MAX_OF_FLOOR = 1.10
MAX_CALLS_PER_ENTRY = 3.1
MAX_EXTRA_MEMORY = 8 * MIB


def spawn(launcher, argv, cwd, log):
    """Runs argv in cwd through `launcher`, with standard output on
    /dev/null and standard error appended to `log`; returns (status, user
    seconds, system seconds, peak resident bytes, wall seconds)."""
    report = os.path.join(os.path.dirname(log), "launch.txt")
    with open(os.devnull, "r+b") as null, open(log, "ab") as err:
        subprocess.run([launcher, report] + argv, cwd=cwd, stdin=null, stdout=null,
                       stderr=err, check=True)
    with open(report) as f:
        status, user, system, rss_kib, wall = f.read().split()
    return int(status), float(user), float(system), int(rss_kib) * 1024, float(wall)


def verify(directory, entries, who):
    """Fails loudly unless `directory` holds exactly the entries."""
    found = sorted(os.listdir(directory))
    wanted = sorted(name for name, _ in entries)
    if found != wanted:
        missing = set(wanted) - set(found)
        extra = set(found) - set(wanted)
        raise SystemExit(f"bench: {who} left wrong files: missing {sorted(missing)[:5]}, "
                         f"extra {sorted(extra)[:5]}")
    for name, data in entries:
        with open(os.path.join(directory, name), "rb") as f:
            if f.read() != data:
                raise SystemExit(f"bench: {who} wrote wrong bytes into {name}")


def count_calls(argv, cwd, log):
    """Returns (total system calls, [(calls, name)] largest first) of argv,
    children included, as strace counts them."""
    table = os.path.join(os.path.dirname(log), "strace.txt")
    subprocess.run(["strace", "-f", "-c", "-o", table, "--"] + argv, cwd=cwd,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=open(log, "a"), check=True)
    total, rows = None, []
    with open(table) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 5 or not fields[3].isdigit():
                continue
            if fields[-1] == "total":
                total = int(fields[3])
            else:
                rows.append((int(fields[3]), fields[-1]))
    if total is None:
        raise SystemExit(f"bench: no total in strace's table {table}")
    return total, sorted(rows, reverse=True)


def measure(work, commands, runs, scratch, launcher):
    """Runs every extractor `runs` times, interleaved; returns per kind the
    best CPU seconds, best wall seconds and peak resident bytes."""
    best = {k: {"cpu": float("inf"), "user": 0.0, "sys": 0.0, "wall": float("inf"),
                "rss": 0} for k in KINDS}
    log = os.path.join(scratch, "stderr.log")
    for r in range(runs):
        # A different order each round, so no extractor always follows the
        # clean-up of the same other one.
        order = KINDS[r % len(KINDS):] + KINDS[:r % len(KINDS)]
        for kind in order:
            out = os.path.join(scratch, f"out-{kind}-{r}")
            os.mkdir(out)
            status, user, system, rss, wall = spawn(launcher, commands[kind], out, log)
            if status != 0:
                raise SystemExit(f"bench: {kind} ended with status {status}; see {log}")
            verify(out, work.entries, kind)
            shutil.rmtree(out)
            cpu = user + system
            b = best[kind]
            if cpu < b["cpu"]:
                b.update(cpu=cpu, user=user, sys=system)
            b["wall"] = min(b["wall"], wall)
            b["rss"] = max(b["rss"], rss)
    return best


def verdict(ok):
    return "ok" if ok else "MISSED"


def bench_one(work, args, tools):
    """Builds, measures and reports one workload; returns the missed targets."""
    scratch = os.path.join(args.work, work.label)
    os.makedirs(scratch)
    try:
        paths = workload.write_all(work, scratch, args.build)
    except ValueError as e:
        raise SystemExit(f"bench: {work.label}: {e}")
    archive_size = os.path.getsize(paths["archive"])
    commands = {
        "tool": [tools["tool"], paths["archive"]],
        "tar": [tools["tar"], "-xf", paths["tar"]],
        "unzip": [tools["unzip"], "-o", "-q", paths["zip"]],
        "floor": [tools["floor"], paths["archive"]],
    }
    best = measure(work, commands, args.runs, scratch, tools["launch"])

    n = len(work.entries)
    calls = {}
    log = os.path.join(scratch, "stderr.log")
    for kind in KINDS:
        out = os.path.join(scratch, f"strace-{kind}")
        os.mkdir(out)
        calls[kind] = count_calls(commands[kind], out, log)
        verify(out, work.entries, kind + " under strace")
        shutil.rmtree(out)

    print(f"\n== {work.label}: {n} entries, {work.data_bytes() / MIB:.2f} MiB of data, "
          f"archive {archive_size} bytes, best of {args.runs}")
    print(f"   {'':6} {'cpu s':>8} {'user':>8} {'sys':>8} {'wall s':>8} "
          f"{'calls':>7} {'/entry':>7} {'peak RSS MiB':>13}")
    for kind in KINDS:
        b = best[kind]
        print(f"   {kind:6} {b['cpu']:8.4f} {b['user']:8.4f} {b['sys']:8.4f} {b['wall']:8.4f} "
              f"{calls[kind][0]:7d} {calls[kind][0] / n:7.2f} {b['rss'] / MIB:13.2f}")
    top = ", ".join(f"{name} {count}" for count, name in calls["tool"][1][:6])
    print(f"   tool's calls: {top}")

    cpu = {k: best[k]["cpu"] for k in KINDS}
    of_tar = cpu["tool"] / cpu["tar"]
    of_unzip = cpu["tool"] / cpu["unzip"]
    of_floor = cpu["tool"] / cpu["floor"]
    per_entry = calls["tool"][0] / n
    extra = best["tool"]["rss"] - archive_size
    results = [
        (f"tool/tar    {of_tar:6.3f}  (target <= {MAX_OF_TAR})", of_tar <= MAX_OF_TAR),
        (f"tool/unzip  {of_unzip:6.3f}  (no target)", True),
        (f"tool/floor  {of_floor:6.3f}  (target <= {MAX_OF_FLOOR})", of_floor <= MAX_OF_FLOOR),
        (f"calls/entry {per_entry:6.3f}  (target <= {MAX_CALLS_PER_ENTRY})",
         per_entry <= MAX_CALLS_PER_ENTRY),
        (f"peak RSS - archive {extra / MIB:6.2f} MiB  (target <= {MAX_EXTRA_MEMORY // MIB} MiB)",
         extra <= MAX_EXTRA_MEMORY),
    ]
    missed = []
    for text, ok in results:
        print(f"   {text:56} {'' if args.smoke else verdict(ok)}")
        if not ok:
            missed.append(f"{work.label}: {text}")
    return missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="build directory holding tamsel (default: build)")
    parser.add_argument("--tool", help="the tool to measure (default: BUILD/tamsel)")
    parser.add_argument("--work", help="scratch directory, emptied first "
                        "(default: BUILD/bench-work, on the build's disk)")
    parser.add_argument("--runs", type=int, default=7, help="runs per extractor")
    parser.add_argument("--seed", type=int, default=1, help="seed of names and contents")
    parser.add_argument("--smoke", action="store_true",
                        help="a few entries, one run, no targets judged")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.work = os.path.abspath(args.work or os.path.join(args.build, "bench-work"))
    if args.smoke:
        args.runs = 1

    tools = {"tool": os.path.abspath(args.tool or os.path.join(args.build, "tamsel"))}
    if not os.access(tools["tool"], os.X_OK):
        raise SystemExit(f"bench: no {tools['tool']}; build it first: "
                         "cmake -S . -B build && cmake --build build -j")
    for program in ("tar", "unzip", "zip", "gcc", "strace"):
        found = shutil.which(program)
        if found is None:
            raise SystemExit(f"bench: {program} is missing; see bench/README.md")
        tools[program] = found

    if os.path.exists(args.work):
        shutil.rmtree(args.work)
    os.makedirs(args.work)
    for helper in ("floor", "launch"):
        tools[helper] = os.path.join(args.work, helper)
        subprocess.run([tools["gcc"], "-O2", "-o", tools[helper],
                        os.path.join(HERE, helper + ".c")], check=True)

    scale = 100 if args.smoke else 1
    workloads = [
        workload.Workload("small", 3500 // scale, 0, 2048, args.seed),
        workload.Workload("large", 900 // scale, 40 * 1024, 65535, args.seed + 1),
    ]
    print(f"bench: {tools['tool']}, work in {args.work} (warm page cache, not dropped)")
    missed = []
    for w in workloads:
        missed += bench_one(w, args, tools)
    shutil.rmtree(args.work)
    if args.smoke:
        print("\nbench: smoke run done; every extractor's output checked, no target judged")
        return 0
    if missed:
        print("\nbench: targets missed:\n  " + "\n  ".join(missed))
        return 1
    print("\nbench: every target met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
