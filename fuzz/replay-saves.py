#!/usr/bin/env python3
"""Replays what can happen to a save against the built corbelle-cli and prints
a table of how many pairs were lost, locked out or destroyed.

Every trial works on a fresh copy of a pair, lets one save run into trouble (a
failed system call, a kill, a second save at the same time, a file named
twice, a closed pipe), or plants what another program might leave beside it (a
later write of the game, a moved folder, a forged journal), then reads the pair
with the CLI as the next program would, on the same file system (links failing
where the save's did), and checks: the read succeeds, the pair is the old one
or the new one byte for byte (or, after another program's write, that one),
the backups keep their rule (none before the first save; after it, the old
pair), nothing of the save is left beside it, nothing outside the pair changed,
and the exit status told the truth (0 or 4: the new pair; 1: the old one).

Each problem is counted once, in the first column it belongs to: locked out
(the next read refuses), destroyed (a mixed pair, backups or another program's
files or files outside the pair changed or gone), lost (the exit status says
otherwise than what is on disk, or an edit vanished), other (leftovers).

    fuzz/replay-saves.py --bin build/dev/bin [--work DIR] [--quick] [--no-xfs]

Runs everything in the work folder; where its file system shares no blocks
(ext4), again with the save copying what no edit changed
(CORBELLE_SAVE_COPIES=1, which it does by itself only where blocks are
shared); then on a loop-mounted XFS made with reflinks when the machine
allows it (root, loop devices, mkfs.xfs from xfsprogs), or it says
"skipped: ..." and why. Needs strace. Not part of ./test: a full run takes about
half an hour.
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

    def read(self, trial, read_prefix=()):
        """The next program's read, on the same file system; None or why it refused."""
        read = self.run(trial, ["types"], read_prefix)
        if read.returncode != 0:
            last = read.stderr.strip().splitlines()
            return ("locked", "unreadable" + (": " + last[-1] if last else ""))
        return None

    def judge(self, trial, status, read_prefix=()):
        """None when the pair is whole and the status true; else (column, what is wrong)."""
        refused = self.read(trial, read_prefix)
        if refused:
            return refused
        now = (digest(os.path.join(trial, GRP)), digest(os.path.join(trial, IDX)))
        if now not in (self.old, self.new):
            return ("destroyed", "mixed pair")
        names = sorted(os.listdir(trial))
        backups = [GRP + ".bak", IDX + ".bak"]
        if len(names) == 4 and names == sorted([GRP, IDX] + backups):
            if (digest(os.path.join(trial, backups[0])), digest(os.path.join(trial, backups[1]))) != self.old:
                return ("destroyed", "backups are not the old pair")
        elif now == self.new:
            return ("destroyed", "replaced without backups")
        if status in (0, 4) and now != self.new:
            return ("lost", "exit %d, but the pair is the old one" % status)
        if status == 1 and now != self.old:
            return ("lost", "exit 1, but the pair was written")
        if names not in ([GRP, IDX], sorted([GRP, IDX] + backups)):
            return ("other", "left behind: " + " ".join(n for n in names if n not in (GRP, IDX)))
        return None


COLUMNS = ("lost", "locked", "destroyed", "other")


class Row:
    def __init__(self, what):
        self.what, self.tried, self.examples, self.note = what, 0, [], ""
        self.counts = dict.fromkeys(COLUMNS, 0)

    def count(self, problem, trial_name):
        """`problem` is None or (column, text)."""
        self.tried += 1
        if problem:
            column, text = problem
            self.counts[column] += 1
            if len(self.examples) < 3:
                self.examples.append("%s: %s" % (trial_name, text))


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


LINKS_FAIL = ["-e", "inject=link,linkat:error=EPERM"]


def read_prefix(pair, links_fail):
    """How the next read runs: through strace failing links where the save's did."""
    if not links_fail:
        return ()
    return ["strace", "-f", "-qq", "-o", os.path.join(pair.work, "read.strace")] + LINKS_FAIL


def injected(pair, row, name, inject, base=(), links_fail=False, after=None):
    trial = pair.fresh("trial")
    log = os.path.join(pair.work, "trial.strace")
    r = pair.run(trial, EDIT, ["strace", "-f", "-qq", "-o", log] + list(base) + ["-e", "inject=" + inject])
    status = None if r.returncode < 0 or r.returncode > 4 else r.returncode
    if after:
        trial = after(trial)
    row.count(pair.judge(trial, status, read_prefix(pair, links_fail)), name)


def faults(pair, links_fail, quick):
    base = LINKS_FAIL if links_fail else []
    counts = syscall_counts(pair, pair.work, base)
    single = Row("one syscall fault, links %s" % ("failing (EPERM, as on FAT/exFAT)" if links_fail else "working"))
    double = Row("two faults in one save: no links, and a rename fails")
    for name, n in sorted(counts.items()):
        if name in NOT_FAULTED or (links_fail and name in ("link", "linkat")):
            continue
        errors = ["EPERM", "EIO"] if name == "link" else ["EIO", "ENOSPC"]
        if name == "copy_file_range":
            # Refusals too, which the save meets by copying through itself.
            errors += ["EXDEV", "EOPNOTSUPP", "ENOSYS"]
        for when in range(1, n + 1):
            if quick and when > 3:
                break
            for error in errors:
                row = double if links_fail and name.startswith("rename") else single
                injected(pair, row, "%s #%d %s" % (name, when, error),
                         "%s:error=%s:when=%d" % (name, error, when), base, links_fail)
    return [single, double] if links_fail else [single]


def moved(trial):
    """The folder renamed after the save, as a stick mounted under another name."""
    to = trial + "-moved"
    shutil.rmtree(to, ignore_errors=True)
    os.rename(trial, to)
    return to


def kills_at_every_call(pair, quick, links_fail=False, move=False):
    base = LINKS_FAIL if links_fail else []
    counts = syscall_counts(pair, pair.work, base)
    row = Row("SIGKILL at the entry of every syscall, links %s%s" % (
        "failing (EPERM)" if links_fail else "working", ", then the folder moved" if move else ""))
    for name, n in sorted(counts.items()):
        if name in ("execve", "exit_group"):
            continue
        for when in range(1, n + 1):
            if quick and when > 2:
                break
            injected(pair, row, "%s #%d" % (name, when), "%s:signal=KILL:when=%d" % (name, when),
                     base, links_fail, moved if move else None)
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
        problem = pair.read(trial)
        if not problem:
            names = sorted(os.listdir(trial))
            got = pair.run(trial, ["get", "1", "0", "2"]).stdout.strip()
            records = len(pair.run(trial, ["records", "1"]).stdout.splitlines())
            if b.returncode == 0 and got != value:
                problem = ("lost", "the set was lost")
            elif a.returncode == 0 and records != base + 1:
                problem = ("lost", "the append was lost")
            elif any(n not in (GRP, IDX, GRP + ".bak", IDX + ".bak") for n in names):
                problem = ("other", "left behind: " + " ".join(names))
            if problem and problem[0] == "lost":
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
        problem = ("lost", "exit %d" % r.returncode)
    elif sorted(os.listdir(trial)) != [GRP, IDX]:
        problem = ("other", "files made: " + " ".join(sorted(os.listdir(trial))))
    else:
        problem = pair.judge(trial, 1)
    row.count(problem, "two spellings")
    row.note = r.stderr.strip().splitlines()[-1] if r.stderr.strip() else ""
    return row


def checksum(data):
    """The journal's checksum of `data`, as the save computes it."""
    mask = (1 << 64) - 1

    def mix(h, word):
        h = ((h ^ word) * 0x9E3779B97F4A7C15) & mask
        return h ^ (h >> 29)

    h = 0x6A09E667F3BCC908
    whole = len(data) // 8 * 8
    for i in range(0, whole, 8):
        h = mix(h, int.from_bytes(data[i:i + 8], "little"))
    rest = data[whole:]
    return mix(h, int.from_bytes(rest, "little") ^ (len(rest) << 56))


def hidden(f, role):
    """A hidden name a save of `f` uses."""
    return "." + f + ".corbelle-" + role


def journal_text(entries):
    """A journal of today's format; each entry names a file relative to the
    journal's folder: (target, fresh, rollback, backup, new bytes, old bytes or None)."""
    text = "corbelle save journal 2\n"
    for target, fresh, rollback, backup, new, old in entries:
        names = " ".join("x" + n.encode().hex() for n in (target, fresh, rollback, backup))
        text += "file %s %d %d %d %d %d 0 0\n" % (
            names, len(new), checksum(new), 0 if old is None else 1,
            0 if old is None else len(old), 0 if old is None else checksum(old))
    return text + "end %d\n" % checksum(text.encode())


def snapshot(folder):
    """Every file under `folder` (links as where they point) with its digest."""
    out = {}
    for root, dirs, files in os.walk(folder):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            out[rel] = "-> " + os.readlink(path) if os.path.islink(path) else digest(path)
    return out


def another_writer(pair, links_fail):
    """A save whose journal stays (killed at the journal's removal, after both
    renames; or killed between its renames), then the game writes the pair:
    the next read must keep the game's files and the backups as they are."""
    row = Row("a save's journal left behind, then another program writes the pair, links %s" % (
        "failing" if links_fail else "working"))
    base = LINKS_FAIL if links_fail else []
    journal = "." + GRP + ".corbelle-journal"
    # A first save: where links fail, its two backups are copies renamed into
    # place before the targets' renames.
    second_rename = 4 if links_fail else 2
    for what in ("killed at removing its journal", "killed at its second rename"):
        for written in ((GRP,), (IDX,), (GRP, IDX)):
            trial = pair.fresh("trial")
            if what.endswith("journal"):
                # Only the calls on these names are traced, and so tampered with.
                names = [journal] + ([hidden(f, "old") for f in (GRP, IDX)] +
                                     [f + ".bak" for f in (GRP, IDX)] if links_fail else [])
                inject = sum((["-P", os.path.realpath(os.path.join(trial, n))] for n in names), [])
                inject += ["-e", "trace=unlink,unlinkat,link,linkat",
                           "-e", "inject=unlink,unlinkat:signal=KILL"]
            else:
                inject = ["-e", "inject=rename,renameat,renameat2:signal=KILL:when=%d" % second_rename]
            pair.run(trial, EDIT, ["strace", "-f", "-qq", "-o", os.path.join(pair.work, "w.strace")]
                     + base + inject)
            name = "%s, then %s written" % (what, " and ".join(written))
            if not os.path.exists(os.path.join(trial, journal)):
                row.count(("other", "no journal was left"), name)
                continue
            game = {}
            for f in written:
                # A new file over the old name: the trial's files may be links
                # of the source pair.
                with open(os.path.join(trial, "game.tmp"), "wb") as out:
                    out.write(b"written by the game later " + f.encode())
                os.replace(os.path.join(trial, "game.tmp"), os.path.join(trial, f))
                game[f] = digest(os.path.join(trial, f))
            backups = {f: digest(os.path.join(trial, f + ".bak"))
                       for f in (GRP, IDX) if os.path.exists(os.path.join(trial, f + ".bak"))}
            r = pair.run(trial, ["types"], read_prefix(pair, links_fail))
            told = r.stderr + r.stdout
            problem = None
            if any(digest(os.path.join(trial, f)) != d for f, d in game.items()):
                problem = ("destroyed", "the game's write was undone")
            elif any(not os.path.exists(os.path.join(trial, f + ".bak")) or
                     digest(os.path.join(trial, f + ".bak")) != d for f, d in backups.items()):
                problem = ("destroyed", "a backup changed or went")
            elif r.returncode not in (0, 1) or "需要恢复" in told:
                problem = ("locked", "exit %d: %s" % (r.returncode, r.stderr.strip()[-80:]))
            elif any(f + " 在一次中断的保存之后被其他程序改过" not in told for f in written):
                problem = ("lost", "not told which file another program changed")
            elif any(n.startswith(".") for n in os.listdir(trial)):
                problem = ("other", "left behind: " + " ".join(sorted(os.listdir(trial))))
            row.count(problem, name)
    row.note = "the read tells which file another program changed and keeps it"
    return row


def forged_journals(pair):
    """Journals another program or a copied folder might leave beside the pair,
    with files planted to match: the read renames foreign ones aside, plays its
    own only on files it can prove its own, and never touches a file outside."""
    row = Row("forged or foreign journals, with planted files")
    journal = "." + GRP + ".corbelle-journal"
    old_grp = open(os.path.join(pair.source, GRP), "rb").read()
    old_idx = open(os.path.join(pair.source, IDX), "rb").read()
    outside_text = b"a file outside the pair, which nothing may touch"

    cases = {
        "garbage": lambda t: b"garbage\x00\xff\n",
        "another head": lambda t: b"some other tool's journal 1\nend 0\n",
        "a data file outside the folder": lambda t: journal_text([
            ("../outside/R1.GRP", "../outside/" + hidden(GRP, "new"), "../outside/" + hidden(GRP, "old"),
             "", outside_text, old_grp), (IDX, hidden(IDX, "new"), "", "", old_idx, old_idx)]).encode(),
        "a way back outside the hidden names": lambda t: journal_text([
            (GRP, hidden(GRP, "new"), "../outside/R1.GRP", "", old_grp, outside_text),
            (IDX, hidden(IDX, "new"), hidden(IDX, "old"), "", old_idx + b"x", old_idx)]).encode(),
        "the data file as a new file with no way back": lambda t: journal_text([
            (GRP, hidden(GRP, "new"), "", "", old_grp, None),
            (IDX, hidden(IDX, "new"), hidden(IDX, "old"), "", old_idx + b"x", old_idx)]).encode(),
        "a way back that is a link to a file outside": lambda t: (
            os.symlink(os.path.join(t, "..", "outside", "R1.GRP"), os.path.join(t, hidden(GRP, "old"))),
            journal_text([
                (GRP, hidden(GRP, "new"), hidden(GRP, "old"), "", old_grp, outside_text),
                (IDX, hidden(IDX, "new"), hidden(IDX, "old"), "", old_idx + b"x", old_idx)]).encode())[1],
        "backups named as its own, files neither old nor new": lambda t: journal_text([
            (GRP, hidden(GRP, "new"), hidden(GRP, "old"), GRP + ".bak", b"x", b"y"),
            (IDX, hidden(IDX, "new"), hidden(IDX, "old"), IDX + ".bak", b"x", b"y")]).encode(),
    }
    for name, plant in cases.items():
        top = os.path.join(pair.work, "forged")
        shutil.rmtree(top, ignore_errors=True)
        os.makedirs(os.path.join(top, "outside"))
        with open(os.path.join(top, "outside", "R1.GRP"), "wb") as f:
            f.write(outside_text)
        trial = pair.fresh(os.path.join("forged", "pair"))
        for f in (GRP, IDX):
            shutil.copyfile(os.path.join(trial, f), os.path.join(trial, f + ".bak"))
        text = plant(trial)
        with open(os.path.join(trial, journal), "wb") as f:
            f.write(text)
        before = {k: v for k, v in snapshot(top).items() if "corbelle-" not in k}
        r = pair.run(trial, ["types"])
        after = {k: v for k, v in snapshot(top).items() if "corbelle-" not in k}
        problem = None
        if r.returncode != 0:
            problem = ("locked", "refused: " + r.stderr.strip()[-80:])
        elif after != before:
            problem = ("destroyed", "changed: " + " ".join(sorted(
                k for k in set(before) | set(after) if before.get(k) != after.get(k))))
        elif os.path.exists(os.path.join(trial, journal)):
            problem = ("other", "the journal stays")
        row.count(problem, name)
    row.note = "foreign ones renamed to .R1.GRP.corbelle-journal.foreign and reported"
    return row


def export_targets(pair):
    """`export 1 --output TARGET` aimed at the pair's own files, by any spelling:
    refused (exit 1), the pair, its backups and its hidden files as they were."""
    row = Row("`export 1 --output` at the pair's own files")
    targets = {
        "the data file": GRP, "the index file": IDX, "a backup": GRP + ".bak",
        "the lock file": hidden(GRP, "lock"), "the journal's name": hidden(GRP, "journal"),
        "the data file by another spelling": os.path.join(".", "sub", "..", GRP),
        "a link to the data file": "link.csv",
    }
    for what, target in targets.items():
        trial = pair.fresh("trial")
        os.makedirs(os.path.join(trial, "sub"))
        os.symlink(GRP, os.path.join(trial, "link.csv"))
        for f in (GRP, IDX):
            shutil.copyfile(os.path.join(trial, f), os.path.join(trial, f + ".bak"))
        before = snapshot(trial)
        r = pair.run(trial, ["export", "1", "--output", target])
        after = snapshot(trial)
        problem = None
        if after != before:
            problem = ("destroyed", "changed: " + " ".join(sorted(
                k for k in set(before) | set(after) if before.get(k) != after.get(k))))
        elif r.returncode != 1:
            problem = ("lost", "exit %d" % r.returncode)
        else:
            problem = pair.read(trial)
        row.count(problem, what)
    row.note = "refused with the file's name"
    return row



def closed_pipe(pair, trials):
    """The edit's standard output a pipe closed at once (`append 1 1 | true`):
    the exit status must still tell whether the pair was written."""
    row = Row("standard output a closed pipe (SIGPIPE)")
    for i in range(trials):
        trial = pair.fresh("trial")
        p = subprocess.Popen(pair.args(trial, EDIT),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=trial)
        p.stdout.close()
        p.wait()
        status = p.returncode
        problem = pair.judge(trial, status if 0 <= status <= 4 else None)
        if not problem and status not in (0, 1, 4):
            problem = ("lost", "exit %d (%s), the pair %s" % (
                status, "killed by SIGPIPE" if status == -signal.SIGPIPE else "?",
                "written" if (digest(os.path.join(trial, GRP)), digest(os.path.join(trial, IDX))) == pair.new
                else "not written"))
        row.count(problem, "run %d" % i)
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
    row.counts = dict.fromkeys(COLUMNS, "n/a")
    row.note = "exit %d in %.1f s, peak %d MiB (bound 2x size + 32 MiB = %d MiB): %s" % (
        r.returncode, seconds, peak_kib // 1024, bound >> 20,
        "within" if peak_kib * 1024 <= bound else "OVER")
    os.remove(path)
    return row


def replay(cli, bin_dir, work, quick, seed):
    """Every kind of trial, in `work`; the table's rows."""
    sample_dir = os.path.join(work, "sample")
    os.makedirs(sample_dir, exist_ok=True)
    for f in ("setting.ini", GRP, IDX):
        shutil.copyfile(os.path.join(bin_dir, f), os.path.join(sample_dir, f))
    sample = Pair(cli, os.path.join(sample_dir, "setting.ini"), sample_dir, work)

    rows = []
    rows += faults(sample, False, quick)
    rows += faults(sample, True, quick)
    rows.append(random_kills(sample, Row("SIGKILL at a random moment, sample pair"),
                             20 if quick else 1000, seed))
    large_dir = os.path.join(work, "large")
    if not os.path.exists(os.path.join(large_dir, GRP)):
        subprocess.run([os.path.join(bin_dir, "corbelle_make_large"), large_dir], check=True,
                       stdout=subprocess.DEVNULL)
    large = Pair(cli, os.path.join(large_dir, "setting.ini"), large_dir, work)
    rows.append(random_kills(large, Row("SIGKILL at a random moment, 256 MiB pair"),
                             3 if quick else 50, seed))
    rows.append(kills_at_every_call(sample, quick))
    rows.append(kills_at_every_call(sample, quick, links_fail=True))
    rows.append(kills_at_every_call(sample, quick, move=True))
    rows.append(kills_at_every_call(sample, quick, links_fail=True, move=True))
    rows.append(another_writer(sample, False))
    rows.append(another_writer(sample, True))
    rows.append(forged_journals(sample))
    rows.append(export_targets(sample))
    rows.append(closed_pipe(sample, 5 if quick else 50))
    rows.append(two_at_once(sample, 10 if quick else 300))
    rows.append(two_spellings(sample))
    rows.append(hostile_layout(cli, work))
    return rows


def print_table(title, rows):
    print(title)
    print()
    print("| what | tried | lost | locked out | destroyed | other | notes |")
    print("|---|---|---|---|---|---|---|")
    for row in rows:
        notes = "; ".join(([row.note] if row.note else []) + row.examples)
        print("| %s | %s | %s | %s |" % (row.what, format(row.tried, ","),
                                        " | ".join(str(row.counts[c]) for c in COLUMNS), notes))
    print(flush=True)


def file_system(path):
    r = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", path], capture_output=True, text=True)
    return r.stdout.strip() or "unknown"


def mount_xfs(work):
    """A loop-mounted XFS with reflinks in `work`: its mount point, or why
    there is none."""
    if os.geteuid() != 0:
        return None, "not root"
    for tool in ("mkfs.xfs", "mount", "umount", "losetup"):
        if shutil.which(tool) is None:
            return None, tool + " is missing (xfsprogs, mount)"
    image = os.path.join(work, "xfs.img")
    point = os.path.join(work, "xfs")
    os.makedirs(point, exist_ok=True)
    with open(image, "wb") as f:
        f.truncate(2 << 30)
    for command in (["mkfs.xfs", "-q", "-f", "-m", "reflink=1", image],
                    ["mount", "-o", "loop", image, point]):
        r = subprocess.run(command, capture_output=True, text=True)
        if r.returncode != 0:
            os.remove(image)
            return None, "%s failed: %s" % (command[0], (r.stderr.strip() or "exit %d" % r.returncode))
    return point, None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/dev/bin", help="folder of corbelle-cli and the sample")
    parser.add_argument("--work", help="scratch folder (default: a new temporary one)")
    parser.add_argument("--quick", action="store_true", help="a few trials of each kind")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--no-xfs", action="store_true",
                        help="leave out the second run, on a loop-mounted XFS with reflinks")
    args = parser.parse_args()
    if shutil.which("strace") is None:
        sys.exit("strace is needed")
    cli = os.path.abspath(os.path.join(args.bin, "corbelle-cli"))
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="corbelle-replay-"))
    os.makedirs(work, exist_ok=True)

    fs_type = file_system(work)
    rows = replay(cli, args.bin, work, args.quick, args.seed)
    print_table("On %s (%s), as the save chooses there:" % (work, fs_type), rows)
    if fs_type not in ("xfs", "btrfs", "bcachefs"):
        # Where no blocks are shared the save writes from memory; the copy
        # path is asked for here, so that its calls meet the same trouble.
        os.environ["CORBELLE_SAVE_COPIES"] = "1"
        copied = os.path.join(work, "copies")
        os.makedirs(copied, exist_ok=True)
        rows = replay(cli, args.bin, copied, args.quick, args.seed)
        print_table("On %s (%s), the save copying what no edit changed (CORBELLE_SAVE_COPIES=1):"
                    % (copied, fs_type), rows)
        del os.environ["CORBELLE_SAVE_COPIES"]
    if not args.no_xfs:
        point, why = mount_xfs(work)
        if point is None:
            print("XFS with reflinks: skipped: " + why)
        else:
            try:
                xfs_work = os.path.join(point, "replay")
                os.makedirs(xfs_work)
                rows = replay(cli, args.bin, xfs_work, args.quick, args.seed)
                print_table("On a loop-mounted XFS made with -m reflink=1 (%s):"
                            % file_system(xfs_work), rows)
            finally:
                subprocess.run(["umount", point])
                os.remove(os.path.join(work, "xfs.img"))
                os.rmdir(point)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
