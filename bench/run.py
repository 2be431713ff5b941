#!/usr/bin/env python3
"""Measures extraction by the tool against tar, unzip and a streaming floor
program, on the same entries and the same disk. The extractors run
interleaved, each in a directory of its own, and every figure is the CPU
time (user + system) of the child process: the best and the median of
several runs, in four conditions (warm; after a 3-second idle pause; over
existing files longer than the entries; over the files a previous run left,
where the floor writes in place). Then start-up against a C program built the
same way (linkage and hardening flags), system calls per entry (net of a run on
an archive with no entries), and peak resident memory, also on a 1 GiB archive
and on an archive of a million names, against its head.
The page cache is not dropped: the inputs are warm for all alike.

  python3 bench/run.py [--build DIR] [--tool PATH]... [--list-tool PATH]...
                       [--work DIR] [--runs N] [--pause S] [--startup-runs N] [--smoke]

--tool may be given more than once (by default: the build's tamsel and its
static twin static/tamsel): the first is measured throughout, every one in
the start-up table, where tamsel-list and its static twin are shown too
(--list-tool, by default those of the build). --smoke
unpacks a few entries once per condition, checks every extractor's output
and the script's own working, and judges no target (for CI). Otherwise the
exit status is 1 when a target is missed."""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tarfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workload  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
KINDS = ("tool", "stream", "tar", "unzip", "bsdtar")
# Over the files a previous run left: against tar and the in-place floor.
AGAIN_KINDS = ("tool", "inplace", "tar", "bsdtar")
# Over existing files twice the entries' size: against a truncating open.
LONGER_KINDS = ("tool", "truncate")
BIG_KINDS = ("tool", "stream")
MIB = 1024 * 1024

# The targets. CPU against the streaming floor (best and median of the warm
# runs, median after the idle pause) and against tar (best, warm); over the
# files a previous run left, the medians against tar and against the
# in-place floor (whose open skips the look that the tool takes first);
# over existing files twice the entries' size, the median against the
# floor of a truncating open;
# system calls per entry (net of a run on an archive with no entries) into
# a new directory and over longer files; peak
# resident memory of the tool, absolute, on the large workload and on the
# 1 GiB archive; start-up of each tool against the C program linked the
# same way (static or dynamic).
MAX_OF_STREAM_BEST = 1.08
MAX_OF_STREAM_MEDIAN = 1.12
MAX_OF_STREAM_IDLE_MEDIAN = 1.20
MAX_OF_TAR = 0.90
MAX_AGAIN_OF_TAR_MEDIAN = 0.40
MAX_AGAIN_OF_INPLACE_MEDIAN = {"small": 1.50, "large": 1.20}
MAX_LONGER_OF_TRUNCATE_MEDIAN = 1.10
MAX_CALLS_PER_ENTRY = 3.1
MAX_CALLS_OVER_FILES = 7.1
MAX_PEAK_MEMORY = 8 * MIB
# Peak resident memory on an archive whose head (names and records) is long:
# at most this share of the head's bytes, plus MAX_PEAK_MEMORY.
MAX_PEAK_OF_HEAD = 1.5
MAX_OF_STATIC_START = 1.15


class Sample:
    def __init__(self, status, user, system, rss, wall):
        self.status, self.user, self.sys, self.rss, self.wall = status, user, system, rss, wall
        self.cpu = user + system


def spawn(launcher, argv, cwd, log, repeat=1):
    """Runs argv in cwd through `launcher` (`repeat` times one after the
    other, cwd emptied in between), with standard output on /dev/null and
    standard error appended to `log`; returns a Sample."""
    report = os.path.join(os.path.dirname(log), "launch.txt")
    count = ["-n", str(repeat)] if repeat != 1 else []
    with open(os.devnull, "r+b") as null, open(log, "ab") as err:
        subprocess.run([launcher] + count + [report] + argv, cwd=cwd, stdin=null,
                       stdout=null, stderr=err, check=True)
    with open(report) as f:
        status, user, system, rss_kib, wall = f.read().split()
    return Sample(int(status), float(user), float(system), int(rss_kib) * 1024, float(wall))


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


def prefill(directory, entries, twice=False):
    """Fills `directory` with one file per entry name, one byte longer than
    the entry (or, `twice`, of twice its size and at least one byte) and of
    other bytes, so that an extractor that neither replaces nor truncates a
    file leaves bytes that verify() rejects."""
    for name, data in entries:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(b"\xa5" * (max(2 * len(data), 1) if twice else len(data) + 1))


def count_calls(argv, cwd, log, statuses=(0,)):
    """Returns (total system calls, [(calls, name)] largest first) of argv,
    children included, as strace counts them; an exit status outside
    `statuses` stops the bench."""
    table = os.path.join(os.path.dirname(log), "strace.txt")
    with open(log, "a") as err:
        done = subprocess.run(["strace", "-f", "-c", "-o", table, "--"] + argv, cwd=cwd,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=err)
    if done.returncode not in statuses:
        raise SystemExit(f"bench: {argv[0]} under strace ended with status {done.returncode}; "
                         f"see {log}")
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


def empty_commands(tools, scratch):
    """The extractors' commands on an input of their kind with no entries:
    what a run costs before its first entry (the dynamic loader, the
    start-up, the archive's head), taken off the counts per entry. unzip
    says that an empty zip is empty and exits 1."""
    exe = os.path.join(scratch, "empty.exe")
    with open(exe, "wb") as f:
        f.write(workload.archive_bytes([]))
    tar = os.path.join(scratch, "empty.tar")
    tarfile.open(tar, "w").close()
    zip_path = os.path.join(scratch, "empty.zip")
    zipfile.ZipFile(zip_path, "w").close()
    return {
        "tool": [tools["tool"], exe],
        "stream": [tools["floor_stream"], exe],
        "inplace": [tools["floor_stream"], "--in-place", exe],
        "truncate": [tools["floor_stream"], "--truncate", exe],
        "tar": [tools["tar"], "-xf", tar],
        "unzip": [tools["unzip"], "-o", "-q", zip_path],
        "bsdtar": [tools["bsdtar"], "-xf", tar],
    }


def fixed_calls(empty, kinds, scratch):
    """strace's totals of each extractor on its empty input, in an empty
    directory."""
    log = os.path.join(scratch, "stderr.log")
    fixed = {}
    for kind in kinds:
        out = os.path.join(scratch, f"strace-empty-{kind}")
        os.mkdir(out)
        fixed[kind] = count_calls(empty[kind], out, log, statuses=(0, 1))[0]
        shutil.rmtree(out)
    return fixed


def calls_of(work, commands, kinds, scratch, prefilled=False, again=False):
    """strace counts of every extractor, into a new empty directory or,
    with `prefilled`, over longer existing files or, with `again`, over the
    files that an untraced run of the same extractor left; every output
    checked."""
    log = os.path.join(scratch, "stderr.log")
    calls = {}
    for kind in kinds:
        out = os.path.join(scratch, f"strace-{kind}")
        os.mkdir(out)
        if prefilled:
            prefill(out, work.entries)
        if again:
            subprocess.run(commands[kind], cwd=out, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, check=True)
            verify(out, work.entries, f"{kind} before strace")
        calls[kind] = count_calls(commands[kind], out, log)
        verify(out, work.entries, f"{kind} under strace")
        shutil.rmtree(out)
    return calls


def measure(work, commands, kinds, runs, scratch, launcher, pause=0.0, prefilled=False,
            twice=False):
    """Runs every extractor `runs` times, interleaved, each run in a new
    directory (pre-filled with the entries' names when `prefilled`, with
    files of twice the entries' size when `twice`), after `pause` idle
    seconds; returns {kind: [Sample]}."""
    samples = {k: [] for k in kinds}
    log = os.path.join(scratch, "stderr.log")
    for r in range(runs):
        # A different order each round, so no extractor always follows the
        # clean-up of the same other one.
        order = kinds[r % len(kinds):] + kinds[:r % len(kinds)]
        for kind in order:
            out = os.path.join(scratch, f"out-{kind}-{r}")
            os.mkdir(out)
            if prefilled:
                prefill(out, work.entries, twice)
            if pause > 0:
                time.sleep(pause)
            s = spawn(launcher, commands[kind], out, log)
            if s.status != 0:
                raise SystemExit(f"bench: {kind} ended with status {s.status}; see {log}")
            verify(out, work.entries, kind)
            shutil.rmtree(out)
            samples[kind].append(s)
    return samples


def measure_again(work, commands, kinds, runs, scratch, launcher):
    """Runs every extractor once unmeasured into a directory of its own,
    then `runs` times more, interleaved, each run over the files that the
    one before left there, with the disk flushed before each run; returns
    {kind: [Sample]}."""
    samples = {k: [] for k in kinds}
    log = os.path.join(scratch, "stderr.log")
    dirs = {}
    for kind in kinds:
        dirs[kind] = os.path.join(scratch, f"again-{kind}")
        os.mkdir(dirs[kind])
        s = spawn(launcher, commands[kind], dirs[kind], log)
        if s.status != 0:
            raise SystemExit(f"bench: {kind} ended with status {s.status}; see {log}")
        verify(dirs[kind], work.entries, kind)
    for r in range(runs):
        order = kinds[r % len(kinds):] + kinds[:r % len(kinds)]
        for kind in order:
            # The files of the run before are on the disk, as when a user
            # unpacks again later; no write-back of another run goes on
            # beside this one.
            os.sync()
            s = spawn(launcher, commands[kind], dirs[kind], log)
            if s.status != 0:
                raise SystemExit(f"bench: {kind} ended with status {s.status}; see {log}")
            verify(dirs[kind], work.entries, kind)
            samples[kind].append(s)
    for kind in kinds:
        shutil.rmtree(dirs[kind])
    return samples


def best(samples):
    return min(s.cpu for s in samples)


def median(samples):
    return statistics.median(s.cpu for s in samples)


def peak(samples):
    return max(s.rss for s in samples)


def ratio(a, b):
    return a / b if b > 0 else float("inf")


def print_condition(title, samples, kinds):
    """Prints one condition's table; returns the tool's ratios,
    {other kind: (best ratio, median ratio)}."""
    runs = len(samples[kinds[0]])
    print(f"   -- {title}: {runs} interleaved run{'s' if runs != 1 else ''}, CPU s of the child (user + system)")
    print(f"      {'':7} {'best':>8} {'median':>8} {'med user':>9} {'med sys':>8} "
          f"{'med wall':>9}")
    for kind in kinds:
        ss = samples[kind]
        print(f"      {kind:7} {best(ss):8.4f} {median(ss):8.4f} "
              f"{statistics.median(s.user for s in ss):9.4f} "
              f"{statistics.median(s.sys for s in ss):8.4f} "
              f"{statistics.median(s.wall for s in ss):9.4f}")
    ratios = {}
    for other in kinds[1:]:
        ratios[other] = (ratio(best(samples["tool"]), best(samples[other])),
                         ratio(median(samples["tool"]), median(samples[other])))
    return ratios


class Targets:
    def __init__(self):
        self.rows = []

    def add(self, label, value, limit, unit=""):
        self.rows.append((label, value, limit, unit, value <= limit))

    def report(self, judged):
        print("\n== targets" + ("" if judged else " (smoke run: shown, not judged)"))
        for label, value, limit, unit, ok in self.rows:
            verdict = ("PASS" if ok else "MISS") if judged else "-"
            bound = f"{limit:g}{unit}"
            print(f"   {label:44} {value:8.3f}{unit:4} <= {bound:9} {verdict}")
        return [row[0] for row in self.rows if not row[4]]


def bench_one(work, args, tools, targets):
    """Builds, measures and reports one workload."""
    scratch = os.path.join(args.work, work.label)
    os.makedirs(scratch)
    try:
        paths = workload.write_all(work, scratch, args.build)
    except ValueError as e:
        raise SystemExit(f"bench: {work.label}: {e}")
    # The inputs were just written: flushed now, their write-back does not
    # run beside the first measured runs. They stay in the page cache.
    os.sync()
    archive_size = os.path.getsize(paths["archive"])
    commands = {
        "tool": [tools["tool"], paths["archive"]],
        "stream": [tools["floor_stream"], paths["archive"]],
        "inplace": [tools["floor_stream"], "--in-place", paths["archive"]],
        "truncate": [tools["floor_stream"], "--truncate", paths["archive"]],
        "tar": [tools["tar"], "-xf", paths["tar"]],
        "unzip": [tools["unzip"], "-o", "-q", paths["zip"]],
        "bsdtar": [tools["bsdtar"], "-xf", paths["tar"]],
    }
    n = len(work.entries)
    print(f"\n== {work.label}: {n} entries, {work.data_bytes() / MIB:.2f} MiB of data, "
          f"archive {archive_size} bytes")
    conditions = (
        ("warm", "warm", 0.0, False),
        ("idle", f"idle: {args.pause:g} s pause before each run", args.pause, False),
        ("overwrite", "overwrite: each run over existing files of the entries' names, "
         "one byte longer", 0.0, True),
    )
    every = {k: [] for k in KINDS + AGAIN_KINDS + LONGER_KINDS}
    ratios = {}
    for key, title, pause, prefilled in conditions:
        samples = measure(work, commands, KINDS, args.runs, scratch, tools["launch"],
                          pause=pause, prefilled=prefilled)
        ratios[key] = print_condition(title, samples, KINDS)
        for k in KINDS:
            every[k] += samples[k]
    samples = measure_again(work, commands, AGAIN_KINDS, args.runs, scratch, tools["launch"])
    again = print_condition("again: each run over the files that the extractor's previous "
                            "run left (disk flushed before each run)", samples, AGAIN_KINDS)
    for k in AGAIN_KINDS:
        every[k] += samples[k]
    samples = measure(work, commands, LONGER_KINDS, args.runs, scratch, tools["launch"],
                      prefilled=True, twice=True)
    longer = print_condition("longer: each run over existing files of the entries' names, "
                             "twice their size", samples, LONGER_KINDS)
    for k in LONGER_KINDS:
        every[k] += samples[k]
    print(f"   -- the tool's CPU against each other extractor, best | median")
    print("      " + " " * 12 + "".join(f"{key:>16}" for key, *_ in conditions))
    for other in KINDS[1:]:
        cells = "".join(f"{ratios[key][other][0]:7.3f} | {ratios[key][other][1]:5.3f}"
                        .rjust(16) for key, *_ in conditions)
        print(f"      tool/{other:7}{cells}")
    for other in AGAIN_KINDS[1:]:
        print(f"      tool/{other:7}{'again':>16}: {again[other][0]:7.3f} | {again[other][1]:5.3f}")
    print(f"      tool/truncate{'longer':>10}: {longer['truncate'][0]:7.3f} | "
          f"{longer['truncate'][1]:5.3f}")

    everyone = KINDS + AGAIN_KINDS[1:2]
    fixed = fixed_calls(empty_commands(tools, scratch), everyone, scratch)
    fresh = calls_of(work, commands, everyone, scratch)
    over = calls_of(work, commands, everyone, scratch, prefilled=True)
    repeat = calls_of(work, commands, everyone, scratch, again=True)
    print("   -- system calls (strace -f -c; per entry net of a run on an input with no "
          "entries, shown as 'empty') and peak resident memory (ru_maxrss, largest of all "
          "runs above)")
    print(f"      {'':7} {'empty':>6} {'new dir':>8} {'/entry':>7} {'overwrite':>10} "
          f"{'/entry':>7} {'again':>8} {'/entry':>7} {'peak RSS MiB':>13}")
    per = {kind: {name: (counts[kind][0] - fixed[kind]) / n
                  for name, counts in (("fresh", fresh), ("over", over), ("again", repeat))}
           for kind in everyone}
    for kind in everyone:
        print(f"      {kind:7} {fixed[kind]:6d} {fresh[kind][0]:8d} {per[kind]['fresh']:7.3f} "
              f"{over[kind][0]:10d} {per[kind]['over']:7.3f} "
              f"{repeat[kind][0]:8d} {per[kind]['again']:7.3f} {peak(every[kind]) / MIB:13.2f}")
    for title, counts in (("into a new directory", fresh), ("over longer files", over),
                          ("again", repeat)):
        top = ", ".join(f"{name} {count}" for count, name in counts["tool"][1][:8])
        print(f"      tool's calls {title}: {top}")

    label = work.label
    targets.add(f"{label}: tool/stream best, warm", ratios["warm"]["stream"][0],
                MAX_OF_STREAM_BEST)
    targets.add(f"{label}: tool/stream median, warm", ratios["warm"]["stream"][1],
                MAX_OF_STREAM_MEDIAN)
    targets.add(f"{label}: tool/stream median, idle pause", ratios["idle"]["stream"][1],
                MAX_OF_STREAM_IDLE_MEDIAN)
    targets.add(f"{label}: tool/tar best, warm", ratios["warm"]["tar"][0], MAX_OF_TAR)
    targets.add(f"{label}: tool/tar median, again", again["tar"][1], MAX_AGAIN_OF_TAR_MEDIAN)
    targets.add(f"{label}: tool/inplace median, again", again["inplace"][1],
                MAX_AGAIN_OF_INPLACE_MEDIAN[label])
    targets.add(f"{label}: tool/truncate median, longer", longer["truncate"][1],
                MAX_LONGER_OF_TRUNCATE_MEDIAN)
    targets.add(f"{label}: tool calls/entry, new directory", per["tool"]["fresh"],
                MAX_CALLS_PER_ENTRY)
    targets.add(f"{label}: tool calls/entry, over longer files", per["tool"]["over"],
                MAX_CALLS_OVER_FILES)
    if label == "large":
        targets.add(f"{label}: tool peak RSS", peak(every["tool"]) / MIB,
                    MAX_PEAK_MEMORY / MIB, " MiB")


def bench_big(args, tools, targets):
    """The 1 GiB archive (a few thousand small entries in a smoke run): peak
    memory and system calls of the tool and the two floors."""
    scratch = os.path.join(args.work, "huge")
    os.makedirs(scratch)
    count, size, runs = (4000, 64, 1) if args.smoke else (16400, 65535, args.big_runs)
    path = os.path.join(scratch, "huge.exe")
    big = None
    try:
        started = time.monotonic()
        big = workload.BigArchive("huge", path, count, size, args.seed + 2)
        built = time.monotonic() - started
        os.sync()
        commands = {
            "tool": [tools["tool"], path],
            "stream": [tools["floor_stream"], path],
        }
        print(f"\n== huge: {count} entries of {size} bytes, archive {big.size} bytes "
              f"({big.size / MIB / 1024:.3f} GiB, written in {built:.1f} s); first data "
              f"start {big.data_start:#x}, inside the head as the format wraps it")
        samples = measure(big, commands, BIG_KINDS, runs, scratch, tools["launch"])
        fixed = fixed_calls(empty_commands(tools, scratch), BIG_KINDS, scratch)
        fresh = calls_of(big, commands, BIG_KINDS, scratch, prefilled=False)
        print(f"   -- {runs} interleaved run(s) each, outputs checked; calls into a new "
              "directory, per entry net of a run on an archive with no entries")
        print(f"      {'':7} {'best cpu':>9} {'empty':>6} {'calls':>8} {'/entry':>7} "
              f"{'peak RSS MiB':>13}")
        for kind in BIG_KINDS:
            ss = samples[kind]
            print(f"      {kind:7} {best(ss):9.4f} {fixed[kind]:6d} {fresh[kind][0]:8d} "
                  f"{(fresh[kind][0] - fixed[kind]) / count:7.3f} {peak(ss) / MIB:13.2f}")
        targets.add("huge: tool calls/entry, new directory",
                    (fresh["tool"][0] - fixed["tool"]) / count, MAX_CALLS_PER_ENTRY)
        targets.add("huge: tool peak RSS", peak(samples["tool"]) / MIB,
                    MAX_PEAK_MEMORY / MIB, " MiB")
    finally:
        if big is not None:
            big.close()
        if os.path.exists(path):
            os.remove(path)


def bench_head(args, tools, targets):
    """A long head: 1,000,000 names and records (10,000 in a smoke run) in
    an archive whose first entry is refused at once, so that the head is all
    the tool holds. Peak resident memory, against the head's size."""
    scratch = os.path.join(args.work, "head")
    os.makedirs(scratch)
    count = 10000 if args.smoke else 1000000
    path = os.path.join(scratch, "head.exe")
    with open(path, "wb") as f:
        f.write(workload.long_head_bytes(count))
    head = os.path.getsize(path)
    log = os.path.join(scratch, "stderr.log")
    samples = []
    for r in range(args.big_runs):
        out = os.path.join(scratch, f"out-{r}")
        os.mkdir(out)
        s = spawn(tools["launch"], [tools["tool"], path], out, log)
        # The refused entry is a catch line; nothing is written.
        if s.status != 1 or os.listdir(out):
            raise SystemExit(f"bench: head: the tool ended with status {s.status} or wrote "
                             f"files; see {log}")
        shutil.rmtree(out)
        samples.append(s)
    limit = MAX_PEAK_OF_HEAD * head + MAX_PEAK_MEMORY
    print(f"\n== head: {count} names and records, entry 0 refused at once, archive (all head) "
          f"{head} bytes ({head / MIB:.2f} MiB)")
    print(f"      {'':7} {'best cpu':>9} {'peak RSS MiB':>13} {'/head':>7} "
          f"{'limit MiB':>10}  (limit: {MAX_PEAK_OF_HEAD:g} x head + "
          f"{MAX_PEAK_MEMORY / MIB:g} MiB)")
    print(f"      {'tool':7} {best(samples):9.4f} {peak(samples) / MIB:13.2f} "
          f"{peak(samples) / head:7.3f} {limit / MIB:10.2f}")
    targets.add("head: tool peak RSS", peak(samples) / MIB, limit / MIB, " MiB")


def linkage(path):
    """'static' or 'dynamic', from whether the ELF file asks for a program
    interpreter (PT_INTERP); '?' when it is no 64-bit little-endian ELF."""
    with open(path, "rb") as f:
        head = f.read(64)
        if len(head) < 64 or head[:4] != b"\x7fELF" or head[4] != 2 or head[5] != 1:
            return "?"
        phoff, = struct.unpack_from("<Q", head, 32)
        phentsize, phnum = struct.unpack_from("<HH", head, 54)
        f.seek(phoff)
        table = f.read(phentsize * phnum)
    types = [struct.unpack_from("<I", table, i * phentsize)[0] for i in range(phnum)]
    return "dynamic" if 3 in types else "static"


def bench_startup(args, tools, targets):
    """Start-up: many runs of each program on a 2-entry archive, in batches
    interleaved across the programs, from `launch -n`."""
    scratch = os.path.join(args.work, "startup")
    os.makedirs(scratch)
    entries = [("FIRST.TXT", b"start-up\r\n" * 10), ("SECOND.BIN", bytes(range(256)) * 4)]
    archive = os.path.join(scratch, "two.exe")
    with open(archive, "wb") as f:
        f.write(workload.archive_bytes(entries))
    programs = [(f"tool{i + 1}" if len(tools["tools"]) > 1 else "tool", p)
                for i, p in enumerate(tools["tools"])]
    tool_names = [name for name, _ in programs]
    # tamsel-list predicts the same archive and writes nothing: shown beside
    # the C programs, not judged against them (it decodes the archive twice
    # and does none of their writing).
    listers = [(f"list{i + 1}" if len(tools["listers"]) > 1 else "list", p)
               for i, p in enumerate(tools["listers"])]
    lister_names = [name for name, _ in listers]
    programs += listers
    # Each tool against the C program linked the same way: the dynamic
    # loader's work is the C library's, not the tool's.
    reference = {"static": "static C", "dynamic": "dynamic C"}
    programs += [("static C", tools["start_static"]), ("dynamic C", tools["start_dynamic"]),
                 ("stream", tools["floor_stream"])]
    total = args.startup_runs
    batch = min(50, total)
    rounds = max(1, round(total / batch))
    log = os.path.join(scratch, "stderr.log")
    sums = {name: 0.0 for name, _ in programs}
    batches = {name: [] for name, _ in programs}
    for r in range(rounds):
        order = programs[r % len(programs):] + programs[:r % len(programs)]
        for name, path in order:
            out = os.path.join(scratch, f"out-{r}")
            os.mkdir(out)
            s = spawn(tools["launch"], [path, archive], out, log, repeat=batch)
            if s.status != 0:
                raise SystemExit(f"bench: start-up: {name} ended with status {s.status}; "
                                 f"see {log}")
            if name in lister_names:
                if os.listdir(out):
                    raise SystemExit(f"bench: start-up: {name} wrote {os.listdir(out)}")
            else:
                verify(out, entries, f"{name} (start-up)")
            shutil.rmtree(out)
            sums[name] += s.cpu
            batches[name].append(s.cpu / batch)
    runs = rounds * batch
    print(f"\n== start-up: a 2-entry archive, {runs} runs of each program in {rounds} "
          f"interleaved batches of {batch}, each run in an empty directory; the C programs "
          f"built with: {tools['c_flags']}")
    print(f"      {'':9} {'linkage':8} {'µs/run':>8} {'best batch':>11} {'/C alike':>10}  path")
    for name, path in programs:
        mean = sums[name] / runs
        ref = reference.get(linkage(path), "static C")
        print(f"      {name:9} {linkage(path):8} {mean * 1e6:8.1f} "
              f"{min(batches[name]) * 1e6:11.1f} {ratio(sums[name], sums[ref]):10.3f}  {path}")
    for name, path in programs:
        if name in tool_names and linkage(path) in reference:
            ref = reference[linkage(path)]
            targets.add(f"start-up: {name}/{ref} ({linkage(path)})",
                        ratio(sums[name], sums[ref]), MAX_OF_STATIC_START)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="build directory holding tamsel (default: build)")
    parser.add_argument("--tool", action="append",
                        help="a tool to measure (default: BUILD/tamsel); may be repeated, "
                        "the first is measured throughout, all in the start-up table")
    parser.add_argument("--work", help="scratch directory, emptied first "
                        "(default: BUILD/bench-work, on the build's disk)")
    parser.add_argument("--runs", type=int, default=7, help="runs per extractor and "
                        "condition (default 7)")
    parser.add_argument("--pause", type=float, default=3.0,
                        help="idle seconds before each run of the idle condition (default 3)")
    parser.add_argument("--startup-runs", type=int, default=300,
                        help="runs of each program for start-up (default 300)")
    parser.add_argument("--big-runs", type=int, default=2,
                        help="runs of each program on the 1 GiB archive (default 2)")
    parser.add_argument("--list-tool", action="append",
                        help="a tamsel-list for the start-up table (default: BUILD/tamsel-list "
                        "and BUILD/static/tamsel-list where built); may be repeated")
    parser.add_argument("--seed", type=int, default=1, help="seed of names and contents")
    parser.add_argument("--smoke", action="store_true",
                        help="a few entries, one run, no targets judged")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.work = os.path.abspath(args.work or os.path.join(args.build, "bench-work"))
    if args.smoke:
        args.runs, args.pause, args.startup_runs = 1, 0.0, 5
    if min(args.runs, args.startup_runs, args.big_runs) < 1 or args.pause < 0:
        raise SystemExit("bench: run counts must be at least 1, the pause not negative")

    # By default the build's tool and, where the build made one, its static
    # twin.
    default_tools = [os.path.join(args.build, "tamsel")]
    if os.access(os.path.join(args.build, "static", "tamsel"), os.X_OK):
        default_tools.append(os.path.join(args.build, "static", "tamsel"))
    paths = [os.path.abspath(p) for p in (args.tool or default_tools)]
    for p in paths:
        if not os.access(p, os.X_OK):
            raise SystemExit(f"bench: no {p}; build it first: "
                             "cmake -S . -B build && cmake --build build -j")
    # tamsel-list and its static twin, where the build made them, in the
    # start-up table.
    listers = [os.path.abspath(p) for p in (args.list_tool or
               [os.path.join(args.build, d, "tamsel-list") for d in ("", "static")])]
    if args.list_tool is None:
        listers = [p for p in listers if os.access(p, os.X_OK)]
    tools = {"tools": paths, "tool": paths[0], "listers": listers}
    for program in ("tar", "bsdtar", "unzip", "zip", "gcc", "strace"):
        found = shutil.which(program)
        if found is None:
            raise SystemExit(f"bench: {program} is missing; see bench/README.md")
        tools[program] = found

    if os.path.exists(args.work):
        shutil.rmtree(args.work)
    os.makedirs(args.work)
    # The C programs of the start-up table are built as the tools were: with
    # the build's hardening flags (hardening-flags.txt: compile flags, link
    # flags, how a static program is linked), none where it has none.
    hardening = ["", "", "-static"]
    flags_file = os.path.join(args.build, "hardening-flags.txt")
    if os.path.exists(flags_file):
        with open(flags_file) as f:
            hardening = (f.read().split("\n") + ["", "", ""])[:3]
    harden = hardening[0].split() + hardening[1].split()
    static_link = hardening[2].split() or ["-static"]
    tools["c_flags"] = " ".join(harden + static_link)
    for helper, source, flags in (("floor_stream", "floor_stream", []),
                                  ("launch", "launch", []),
                                  ("start_static", "start_static", harden + static_link),
                                  ("start_dynamic", "start_static", harden)):
        tools[helper] = os.path.join(args.work, helper)
        subprocess.run([tools["gcc"], "-O2"] + flags + ["-o", tools[helper],
                        os.path.join(HERE, source + ".c")], check=True)

    scale = 100 if args.smoke else 1
    workloads = [
        workload.Workload("small", 3500 // scale, 0, 2048, args.seed),
        workload.Workload("large", 900 // scale, 40 * 1024, 65535, args.seed + 1),
    ]
    print(f"bench: {tools['tool']} ({linkage(tools['tool'])}), work in {args.work} "
          "(warm page cache, not dropped)")
    if args.runs < 7 and not args.smoke:
        print(f"bench: only {args.runs} runs per condition: the medians are weak")
    targets = Targets()
    for w in workloads:
        bench_one(w, args, tools, targets)
    bench_big(args, tools, targets)
    bench_head(args, tools, targets)
    bench_startup(args, tools, targets)
    missed = targets.report(judged=not args.smoke)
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
