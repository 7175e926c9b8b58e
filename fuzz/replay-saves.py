#!/usr/bin/env python3
"""Replays what can happen to a save against the built corbelle-cli and prints
a table of how many pairs were lost or broken.

Every trial works on a fresh copy of a pair, lets one save run into trouble (a
failed system call, a kill, a second save at the same time, a file named
twice), then reads the pair with the CLI as the next program would and checks:
the read succeeds, the pair is the old one or the new one byte for byte, the
backups keep their rule (none before the first save; after it, the old pair),
nothing of the save is left beside it, and the exit status told the truth
(0 or 4: the new pair; 1: the old one).

    fuzz/replay-saves.py --bin build/dev/bin [--work DIR] [--quick]

Needs strace. Not part of ./test: a full run takes several minutes.
"""

import argparse
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

GRP, IDX = "R1.GRP", "R1.IDX"
EDIT = ["append", "1", "1"]  # changes both files, so a mix of two saves shows

# Calls that belong to starting a process, not to the save: failing them only
# tests the loader.
NOT_FAULTED = {
    "execve", "brk", "mmap", "munmap", "mprotect", "arch_prctl", "set_tid_address",
    "set_robust_list", "rseq", "prlimit64", "futex", "getrandom", "exit_group",
    "rt_sigaction", "rt_sigprocmask", "sync_file_range",
}


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                return h.hexdigest()
            h.update(chunk)


class Pair:
    """A source pair with its layout, and what one save of EDIT makes of it."""

    def __init__(self, cli, layout, source_dir, work):
        self.cli, self.layout, self.source, self.work = cli, layout, source_dir, work
        self.old = (digest(os.path.join(source_dir, GRP)), digest(os.path.join(source_dir, IDX)))
        trial = self.fresh("expected")
        started = time.monotonic()
        r = self.run(trial, EDIT)
        self.save_time = time.monotonic() - started
        if r.returncode != 0:
            sys.exit("the edit fails on an undisturbed copy: " + r.stderr)
        self.new = (digest(os.path.join(trial, GRP)), digest(os.path.join(trial, IDX)))
        shutil.rmtree(trial)

    def fresh(self, name):
        """A trial folder holding the source pair. A save never changes a file
        in place, so hard links of the source serve as copies."""
        trial = os.path.join(self.work, name)
        shutil.rmtree(trial, ignore_errors=True)
        os.makedirs(trial)
        for f in (GRP, IDX):
            try:
                os.link(os.path.join(self.source, f), os.path.join(trial, f))
            except OSError:
                shutil.copyfile(os.path.join(self.source, f), os.path.join(trial, f))
        return trial

    def args(self, trial, command):
        return [self.cli, "--layout", self.layout, "--pair",
                os.path.join(trial, GRP), os.path.join(trial, IDX)] + command

    def run(self, trial, command, prefix=()):
        return subprocess.run(list(prefix) + self.args(trial, command), capture_output=True,
                              text=True, errors="replace", cwd=trial)

    def judge(self, trial, status):
        """None when the pair is whole and the status true; else what is wrong."""
        read = self.run(trial, ["types"])
        if read.returncode != 0:
            last = read.stderr.strip().splitlines()
            return "unreadable" + (": " + last[-1] if last else "")
        now = (digest(os.path.join(trial, GRP)), digest(os.path.join(trial, IDX)))
        if now not in (self.old, self.new):
            return "mixed pair"
        names = sorted(os.listdir(trial))
        backups = [GRP + ".bak", IDX + ".bak"]
        if names not in ([GRP, IDX], sorted([GRP, IDX] + backups)):
            return "left behind: " + " ".join(n for n in names if n not in (GRP, IDX))
        if len(names) == 4:
            if (digest(os.path.join(trial, backups[0])), digest(os.path.join(trial, backups[1]))) != self.old:
                return "backups are not the old pair"
        elif now == self.new:
            return "replaced without backups"
        if status in (0, 4) and now != self.new:
            return "exit %d, but the pair is the old one" % status
        if status == 1 and now != self.old:
            return "exit 1, but the pair was written"
        return None


class Row:
    def __init__(self, what):
        self.what, self.tried, self.broke, self.examples, self.note = what, 0, 0, [], ""

    def count(self, problem, trial_name):
        self.tried += 1
        if problem:
            self.broke += 1
            if len(self.examples) < 3:
                self.examples.append("%s: %s" % (trial_name, problem))


def syscall_counts(pair, work, extra=()):
    """How many times a save of EDIT enters each system call."""
    trial = pair.fresh("count")
    log = os.path.join(work, "count.strace")
    r = pair.run(trial, EDIT, ["strace", "-f", "-qq", "-o", log] + list(extra))
    if r.returncode != 0:
        sys.exit("the counted save failed: " + r.stderr)
    counts = {}
    with open(log) as f:
        for line in f:
            m = re.match(r"^(?:\d+\s+)?([a-z0-9_]+)\(", line)
            if m:
                counts[m.group(1)] = counts.get(m.group(1), 0) + 1
    shutil.rmtree(trial)
    return counts


def injected(pair, row, name, inject, base=()):
    trial = pair.fresh("trial")
    log = os.path.join(pair.work, "trial.strace")
    r = pair.run(trial, EDIT, ["strace", "-f", "-qq", "-o", log] + list(base) + ["-e", "inject=" + inject])
    status = None if r.returncode < 0 or r.returncode > 4 else r.returncode
    row.count(pair.judge(trial, status), name)


def faults(pair, links_fail, quick):
    base = ["-e", "inject=link:error=EPERM"] if links_fail else []
    counts = syscall_counts(pair, pair.work, base)
    single = Row("one syscall fault, links %s" % ("failing (EPERM, as on FAT/exFAT)" if links_fail else "working"))
    double = Row("two faults in one save: no links, and a rename fails")
    for name, n in sorted(counts.items()):
        if name in NOT_FAULTED or (links_fail and name == "link"):
            continue
        errors = ["EPERM", "EIO"] if name == "link" else ["EIO", "ENOSPC"]
        for when in range(1, n + 1):
            if quick and when > 3:
                break
            for error in errors:
                row = double if links_fail and name.startswith("rename") else single
                injected(pair, row, "%s #%d %s" % (name, when, error),
                         "%s:error=%s:when=%d" % (name, error, when), base)
    return [single, double] if links_fail else [single]


def kills_at_every_call(pair, quick):
    counts = syscall_counts(pair, pair.work)
    row = Row("SIGKILL at the entry of every syscall")
    for name, n in sorted(counts.items()):
        if name in ("execve", "exit_group"):
            continue
        for when in range(1, n + 1):
            if quick and when > 2:
                break
            injected(pair, row, "%s #%d" % (name, when), "%s:signal=KILL:when=%d" % (name, when))
    return row


def random_kills(pair, row, trials, seed):
    rng = random.Random(seed)
    killed = 0
    for i in range(trials):
        trial = pair.fresh("trial")
        p = subprocess.Popen(pair.args(trial, EDIT), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, cwd=trial)
        time.sleep(rng.uniform(0, pair.save_time * 1.1))
        if p.poll() is None:
            p.send_signal(signal.SIGKILL)
            killed += 1
        p.wait()
        status = None if p.returncode < 0 else p.returncode
        row.count(pair.judge(trial, status), "kill %d" % i)
    row.note = "%d killed while running; a save takes %.0f ms" % (killed, pair.save_time * 1000)
    return row


def two_at_once(pair, trials):
    """An append and a set of one pair started together: both edits stay, or
    the one refused says so (exit 1)."""
    row = Row("two saves of the same pair at once")
    lost = 0
    base = len(pair.run(pair.fresh("base"), ["records", "1"]).stdout.splitlines())
    for i in range(trials):
        trial = pair.fresh("trial")
        value = str(1000 + i % 500)
        a = subprocess.Popen(pair.args(trial, EDIT), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, cwd=trial)
        b = subprocess.Popen(pair.args(trial, ["set", "1", "0", "2", value]),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=trial)
        a.wait()
        b.wait()
        read = pair.run(trial, ["types"])
        problem = None
        if read.returncode != 0:
            problem = "unreadable"
        else:
            names = sorted(os.listdir(trial))
            if any(n not in (GRP, IDX, GRP + ".bak", IDX + ".bak") for n in names):
                problem = "left behind: " + " ".join(names)
            got = pair.run(trial, ["get", "1", "0", "2"]).stdout.strip()
            records = len(pair.run(trial, ["records", "1"]).stdout.splitlines())
            if b.returncode == 0 and got != value:
                problem = problem or "the set was lost"
            if a.returncode == 0 and records != base + 1:
                problem = problem or "the append was lost"
            if problem and "lost" in problem:
                lost += 1
        row.count(problem, "pair %d" % i)
    row.note = "%d edits lost" % lost
    return row


def two_spellings(pair):
    row = Row("`--out out.GRP $PWD/out.GRP` (one new file, two spellings)")
    trial = pair.fresh("trial")
    r = pair.run(trial, ["--out", "out.GRP", os.path.join(trial, "out.GRP"), "save"])
    problem = None
    if r.returncode != 1:
        problem = "exit %d" % r.returncode
    elif sorted(os.listdir(trial)) != [GRP, IDX]:
        problem = "files made: " + " ".join(sorted(os.listdir(trial)))
    else:
        problem = pair.judge(trial, 1)
    row.count(problem, "two spellings")
    row.note = r.stderr.strip().splitlines()[-1] if r.stderr.strip() else ""
    return row


def hostile_layout(cli, work):
    """246 MB of 7.5 M short lines after one small type."""
    path = os.path.join(work, "hostile.ini")
    lines = 7_500_000
    with open(path, "w") as f:
        f.write("[R_Modify]\nTypeNumber=1\nTypeName0=a\nTypeDataItem0=1\n"
                "data(0,0)=1 1 2 0 0 -1 v v\n")
        chunk = "".join("k%09d=vvvvvvvvvvvvvvvvvvvvvv\n" % i for i in range(100_000))
        for _ in range(lines // 100_000):
            f.write(chunk)
    size = os.path.getsize(path)
    started = time.monotonic()
    r = subprocess.run(["/usr/bin/time", "-f", "%M", cli, "--layout", path, "types"],
                       capture_output=True, text=True, errors="replace")
    seconds = time.monotonic() - started
    peak_kib = int(r.stderr.strip().splitlines()[-1])
    bound = 2 * size + (32 << 20)
    row = Row("a %d MB setting.ini of %.1f M short lines" % (size // 10**6, lines / 1e6))
    row.tried = 1
    row.broke = "n/a"
    row.note = "exit %d in %.1f s, peak %d MiB (bound 2x size + 32 MiB = %d MiB): %s" % (
        r.returncode, seconds, peak_kib // 1024, bound >> 20,
        "within" if peak_kib * 1024 <= bound else "OVER")
    os.remove(path)
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/dev/bin", help="folder of corbelle-cli and the sample")
    parser.add_argument("--work", help="scratch folder (default: a new temporary one)")
    parser.add_argument("--quick", action="store_true", help="a few trials of each kind")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if shutil.which("strace") is None:
        sys.exit("strace is needed")
    cli = os.path.abspath(os.path.join(args.bin, "corbelle-cli"))
    work = args.work or tempfile.mkdtemp(prefix="corbelle-replay-")
    os.makedirs(work, exist_ok=True)

    sample_dir = os.path.join(work, "sample")
    os.makedirs(sample_dir, exist_ok=True)
    for f in ("setting.ini", GRP, IDX):
        shutil.copyfile(os.path.join(args.bin, f), os.path.join(sample_dir, f))
    sample = Pair(cli, os.path.join(sample_dir, "setting.ini"), sample_dir, work)

    rows = []
    rows += faults(sample, False, args.quick)
    rows += faults(sample, True, args.quick)
    rows.append(random_kills(sample, Row("SIGKILL at a random moment, sample pair"),
                             20 if args.quick else 1000, args.seed))
    large_dir = os.path.join(work, "large")
    if not os.path.exists(os.path.join(large_dir, GRP)):
        subprocess.run([os.path.join(args.bin, "corbelle_make_large"), large_dir], check=True,
                       stdout=subprocess.DEVNULL)
    large = Pair(cli, os.path.join(large_dir, "setting.ini"), large_dir, work)
    rows.append(random_kills(large, Row("SIGKILL at a random moment, 256 MiB pair"),
                             3 if args.quick else 50, args.seed))
    rows.append(kills_at_every_call(sample, args.quick))
    rows.append(two_at_once(sample, 10 if args.quick else 300))
    rows.append(two_spellings(sample))
    rows.append(hostile_layout(cli, work))

    print("| what | tried | lost or broke the pair | notes |")
    print("|---|---|---|---|")
    for row in rows:
        notes = "; ".join(([row.note] if row.note else []) + row.examples)
        print("| %s | %s | %s | %s |" % (row.what, format(row.tried, ","), row.broke, notes))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
