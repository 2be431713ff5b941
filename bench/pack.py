#!/usr/bin/env python3
"""How fast tamsel-pack writes an archive: a new archive of the small and
large sets from loose files against a C floor that reads each file once and
writes one output file (floor_pack.c), `tar -cf` and `zip -0 -q`; and
`--update` of one entry of the large archive against `cp` of it. Every run's
output is checked. Not part of the test suite (bench/README.md)."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run  # noqa: E402  (the launcher, spawn() and its samples)
import workload  # noqa: E402

PACK_KINDS = ["tool", "floor", "tar", "zip"]
UPDATE_KINDS = ["tool", "cp"]


def expected_archive(stub, entries):
    """The archive that tamsel-pack makes of `entries` behind `stub`: the
    records' uninterpreted pairs zero."""
    head = bytearray(stub[:workload.dos_end()]) + bytes(4)
    for name, _ in entries:
        head += name.encode("ascii") + b"\0"
    head += b"\0"
    for _, data in entries:
        head += b"\0\0" + len(data).to_bytes(2, "little") + b"\0\0"
    body = b"".join(data for _, data in entries)
    pad = b"\0" if entries and not entries[-1][1] else b""
    return bytes(head) + body + pad


def measure(commands, kinds, runs, cwd, out, check, launcher, log):
    """Runs each command `runs` times, interleaved, each writing `out` anew
    in `cwd`; returns {kind: [Sample]}."""
    samples = {k: [] for k in kinds}
    for r in range(runs):
        order = kinds[r % len(kinds):] + kinds[:r % len(kinds)]
        for kind in order:
            if os.path.exists(out):
                os.remove(out)
            s = run.spawn(launcher, commands[kind], cwd, log)
            if s.status != 0:
                raise SystemExit(f"bench: {kind} ended with status {s.status}; see {log}")
            check(kind)
            samples[kind].append(s)
    return samples


def table(title, samples, kinds):
    print(f"   -- {title}: {len(samples[kinds[0]])} interleaved runs, "
          "CPU s of the child (user + system), wall s, peak RSS")
    print(f"      {'':6} {'best':>8} {'median':>8} {'med wall':>9} {'peak MiB':>9}")
    for kind in kinds:
        ss = samples[kind]
        print(f"      {kind:6} {run.best(ss):8.4f} {run.median(ss):8.4f} "
              f"{statistics.median(s.wall for s in ss):9.4f} {run.peak(ss) / 2**20:9.1f}")


def ratios(samples, other):
    return (run.ratio(run.best(samples["tool"]), run.best(samples[other])),
            run.ratio(run.median(samples["tool"]), run.median(samples[other])))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build", help="the build tree (default: build)")
    parser.add_argument("--runs", type=int, default=7, help="runs per program (default 7)")
    parser.add_argument("--seed", type=int, default=1, help="seed of names and contents")
    parser.add_argument("--smoke", action="store_true", help="a few entries, one run each")
    parser.add_argument("--work", help="scratch directory (default BUILD/bench-pack)")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work or os.path.join(args.build, "bench-pack"))
    tool = os.path.abspath(os.path.join(args.build, "tamsel-pack"))
    if not os.access(tool, os.X_OK):
        raise SystemExit(f"bench: no {tool}; build first")
    found = {}
    for program in ("tar", "zip", "cp", "gcc"):
        found[program] = shutil.which(program)
        if found[program] is None:
            raise SystemExit(f"bench: {program} is missing; see bench/README.md")
    if os.path.exists(args.work):
        shutil.rmtree(args.work)
    os.makedirs(args.work)
    helpers = {}
    for helper in ("floor_pack", "launch"):
        helpers[helper] = os.path.join(args.work, helper)
        subprocess.run([found["gcc"], "-O2", "-o", helpers[helper], os.path.join(HERE, helper + ".c")],
                       check=True)
    launcher, log = helpers["launch"], os.path.join(args.work, "stderr.log")
    runs = 1 if args.smoke else args.runs
    scale = 100 if args.smoke else 1
    stub = workload.head_bytes([], [])[:workload.dos_end()]
    stub_path = os.path.join(args.work, "stub.exe")
    with open(stub_path, "wb") as f:
        f.write(stub)

    judged = run.Targets()
    for work in (workload.Workload("small", 3500 // scale, 0, 2048, args.seed),
                 workload.Workload("large", 900 // scale, 40 * 1024, 65535, args.seed + 1)):
        root = os.path.join(args.work, work.label)
        src = os.path.join(root, "src")
        os.makedirs(src)
        for name, data in work.entries:
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        os.sync()
        names = [name for name, _ in work.entries]
        # With an extension of its own, so that zip adds none.
        out = os.path.join(root, "result.out")
        want = expected_archive(stub, work.entries)
        commands = {
            "tool": [tool, "-o", out, "--stub", stub_path, "--"] + names,
            "floor": [helpers["floor_pack"], out, stub_path] + names,
            "tar": [found["tar"], "-cf", out, "--"] + names,
            "zip": [found["zip"], "-0", "-q", out] + names,
        }

        def check(kind):
            if kind in ("tool", "floor"):
                with open(out, "rb") as f:
                    if f.read() != want:
                        raise SystemExit(f"bench: {kind} wrote another archive than expected")
            elif os.path.getsize(out) < work.data_bytes():
                raise SystemExit(f"bench: {kind} wrote fewer bytes than the entries hold")

        print(f"\n== {work.label}: {len(names)} entries, {work.data_bytes()} data bytes")
        samples = measure(commands, PACK_KINDS, runs, src, out, check, launcher, log)
        table("new archive", samples, PACK_KINDS)
        for other, limit in (("floor", 1.25), ("tar", 1.0), ("zip", 1.0)):
            b, m = ratios(samples, other)
            print(f"      tool / {other}: best {b:.2f}x, median {m:.2f}x")
            judged.add(f"{work.label}: new archive, median vs {other}", m, limit, "x")

        if work.label == "large":
            # One entry changed, the rest copied from the archive.
            archive = os.path.join(root, "archive.exe")
            with open(archive, "wb") as f:
                f.write(want)
            changed_name, changed = work.entries[len(names) // 2]
            changed = bytes(b ^ 0x5A for b in changed)
            with open(os.path.join(src, changed_name), "wb") as f:
                f.write(changed)
            entries = [(n, changed if n == changed_name else d) for n, d in work.entries]
            updated = expected_archive(stub, entries)
            commands = {"tool": [tool, "-o", out, "--update", archive, changed_name],
                        "cp": [found["cp"], archive, out]}

            def check_update(kind):
                with open(out, "rb") as f:
                    if f.read() != (updated if kind == "tool" else want):
                        raise SystemExit(f"bench: {kind} wrote other bytes than expected")

            samples = measure(commands, UPDATE_KINDS, runs, src, out, check_update, launcher, log)
            table("--update of one entry", samples, UPDATE_KINDS)
            b, m = ratios(samples, "cp")
            print(f"      tool / cp: best {b:.2f}x, median {m:.2f}x")
            judged.add("large: --update of one entry, median vs cp", m, 1.2, "x")
    print()
    failed = judged.report(not args.smoke)
    shutil.rmtree(args.work)
    return 1 if failed and not args.smoke else 0


if __name__ == "__main__":
    sys.exit(main())
