#!/usr/bin/env python3
"""Differential check: runs the oracle binary and the current binary on the
same command lines and compares exit status, standard output, standard error
(time texts masked) and the files each run leaves behind.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import images  # noqa: E402
import matrix  # noqa: E402

TIME_LINE = re.compile(rb"^(Start Time: |START Time: |END   Time: |Kmean START Time: "
                       rb"|Kmean   END Time: )(.{24})$", re.M)
TIMEOUT = 300


def mask_times(text):
    return TIME_LINE.sub(rb"\1<time>", text)


def bmp_pixels(data):
    """Pixel count and distinct colours of a 24-bit BMP (for the cost guards)."""
    offset, = struct.unpack_from("<I", data, 10)
    w, h = struct.unpack_from("<ii", data, 18)
    h = abs(h)
    stride = (w * 3 + 3) & ~3
    seen = set()
    for y in range(h):
        row = data[offset + y * stride: offset + y * stride + w * 3]
        seen.update(row[i:i + 3] for i in range(0, len(row), 3))
    return w * h, len(seen)


def prepare_images(workdir, repo, seeds):
    img = os.path.join(workdir, "img")
    os.makedirs(img)
    table = {}

    def put(name, data, distinct=None):
        path = os.path.join(img, name + ".bmp")
        with open(path, "wb") as f:
            f.write(data)
        n, d = bmp_pixels(data)
        table[name] = (path, n, distinct if distinct is not None else d)

    entries = [(f"{k}-{w}x{h}" + (f"-{lay}" if lay else ""), (k, w, h, lay, 0))
               for k, w, h, lay in images.CATALOGUE]
    for seed in seeds:
        entries += [(f"s{seed}.{i}-{k}-{w}x{h}", (k, w, h, lay, seed))
                    for i, (k, w, h, lay) in enumerate(images.seeded_extras(seed, 8))]
    for name, entry in entries:
        put(name, *images.make(*entry))
    committed = [("sample", "samples/sample.bmp"), ("photo512", "samples/photo512.bmp")]
    fixtures = os.path.join(repo, "tests", "fixtures")
    committed += [("fixture-" + f[:-4], os.path.join("tests", "fixtures", f))
                  for f in sorted(os.listdir(fixtures)) if f.endswith(".bmp")]
    for name, rel in committed:
        with open(os.path.join(repo, rel), "rb") as f:
            put(name, f.read())

    broken = {}
    for name, (data, full) in images.broken_inputs(random.Random("broken")).items():
        path = os.path.join(img, "broken-" + name + ".bmp")
        with open(path, "wb") as f:
            f.write(data)
        broken[name] = (path, full)
    broken["missing"] = (os.path.join(img, "no-such-file.bmp"), False)
    return table, broken


def snapshot(root):
    """Every file and folder a run left, with modes and contents."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            data = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    data = f.read()
            out[os.path.relpath(path, root)] = (oct(st.st_mode), data)
    return out


def execute(binary, args, cwd, setup, keep):
    os.makedirs(cwd)
    for name, data in setup.items():
        if name.endswith("/"):
            os.makedirs(os.path.join(cwd, name))
        else:
            with open(os.path.join(cwd, name), "wb") as f:
                f.write(data)
    env = dict(os.environ, LC_ALL="C")
    try:
        p = subprocess.run([binary] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=TIMEOUT, env=env)
        result = (p.returncode, p.stdout, mask_times(p.stderr))
    except subprocess.TimeoutExpired:
        result = ("timed out", b"", b"")
    files = snapshot(cwd)
    if keep:
        for suffix, text in ((".stdout", result[1]), (".stderr", result[2])):
            with open(cwd + suffix, "wb") as f:
                f.write(text)
    else:
        shutil.rmtree(cwd)
    return result, files


def clip(line, col):
    """The part of a long line around column col."""
    if len(line) <= 100:
        return repr(line)
    lo = max(0, col - 40)
    return ("..." if lo else "") + repr(line[lo:col + 40]) + ("..." if col + 40 < len(line) else "")


def first_text_difference(a, b):
    la, lb = a.split(b"\n"), b.split(b"\n")
    for i, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            col = next((j for j, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))
            return f"line {i + 1}, column {col + 1}: oracle {clip(x, col)}, current {clip(y, col)}"
    i = min(len(la), len(lb))
    return (f"line {i + 1}: oracle {la[i]!r}" if len(la) > i else "oracle ends") + ", " + \
        (f"current {lb[i]!r}" if len(lb) > i else "current ends")


def first_file_difference(a, b):
    if a.keys() != b.keys():
        return f"files left: oracle {sorted(a)}, current {sorted(b)}"
    for name in sorted(a):
        (ma, da), (mb, db) = a[name], b[name]
        if ma != mb:
            return f"{name}: mode oracle {ma}, current {mb}"
        if da != db:
            if da is None or db is None:
                return f"{name}: file on one side only"
            for i, (x, y) in enumerate(zip(da, db)):
                if x != y:
                    return f"{name}: byte {i}: oracle {x}, current {y} (sizes {len(da)}, {len(db)})"
            return f"{name}: sizes oracle {len(da)}, current {len(db)}"
    return None


def compare(job):
    key, c, oracle, current, extra, where, keep = job
    so, fo = execute(oracle, c["args"], os.path.join(where, "oracle"), c["setup"], keep)
    sc, fc = execute(current, c["args"] + extra, os.path.join(where, "current"), c["setup"], keep)
    problems = []
    if so[0] != sc[0]:
        problems.append(f"exit status: oracle {so[0]}, current {sc[0]}")
    if so[1] != sc[1]:
        problems.append("standard output " + first_text_difference(so[1], sc[1]))
    if c["stderr"] and so[2] != sc[2]:
        problems.append("standard error " + first_text_difference(so[2], sc[2]))
    diff = first_file_difference(fo, fc)
    if diff:
        problems.append(diff)
    if so[0] == "timed out":
        problems.append("the oracle timed out: the case is too costly for the check")
    return key, c, extra, where, so[0], problems


def extra_choices(entry):
    if not entry:
        return None
    return [shlex.split(alt) for alt in entry.split("|")]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--oracle", required=True)
    ap.add_argument("--current", required=True)
    ap.add_argument("--repo", required=True)
    ap.add_argument("--seed", type=int, action="append", required=True,
                    help="matrix seed (repeatable)")
    ap.add_argument("--runs", type=int, default=3000, help="random runs per seed")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--extra", default="",
                    help="'|'-separated alternatives appended to the current binary's arguments")
    ap.add_argument("--only", default="", help="comma-separated case keys to run (e.g. 1:17,fixed:3)")
    ap.add_argument("--keep", action="store_true", help="keep the work directory")
    opts = ap.parse_args()
    opts.oracle, opts.current = os.path.abspath(opts.oracle), os.path.abspath(opts.current)

    workdir = tempfile.mkdtemp(prefix="quorvane-oracle-")
    try:
        table, broken = prepare_images(workdir, opts.repo, opts.seed)
        builder = matrix.Builder(table, broken)
        cases = [(f"fixed:{i}", c) for i, c in enumerate(builder.fixed())]
        for seed in opts.seed:
            cases += [(f"{seed}:{i}", c) for i, c in enumerate(builder.random(seed, opts.runs))]
        if opts.only:
            wanted = set(opts.only.split(","))
            cases = [kc for kc in cases if kc[0] in wanted]
        choices = extra_choices(opts.extra)
        jobs = []
        for key, c in cases:
            # Drawn from the key alone, so a replayed case gets the same set.
            pick = random.Random("extra-" + key).choice
            extra = pick(choices) if choices and c["extra_ok"] else []
            where = os.path.join(workdir, "run", key.replace(":", "-"))
            jobs.append((key, c, opts.oracle, opts.current, extra, where, opts.keep))
        if not jobs:
            print(f"oracle: no case has the key {opts.only!r}")
            return 1
        print(f"oracle: {len(jobs)} runs, seeds {' '.join(map(str, opts.seed))}, "
              f"{opts.jobs} at a time" + (f", extra arguments {opts.extra!r}" if choices else ""),
              flush=True)
        mismatches, first, statuses = 0, [], {}
        with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
            for key, c, extra, where, status, problems in pool.map(compare, jobs):
                statuses[status] = statuses.get(status, 0) + 1
                if not problems:
                    continue
                mismatches += 1
                first.append(key)
                if mismatches > 20:
                    continue
                cmd = " ".join(shlex.quote(a) for a in ["quorvane"] + c["args"])
                print(f"MISMATCH {key} ({c['label']}, image {c['image']}): {problems[0]}")
                for p in problems[1:]:
                    print(f"  also: {p}")
                print(f"  command: {cmd}")
                if extra:
                    print(f"  current binary also got: {' '.join(map(shlex.quote, extra))}")
                if c["setup"]:
                    print(f"  before the run: {sorted(c['setup'])}")
                if opts.keep:
                    print(f"  runs kept in {where}")
        if mismatches > 20:
            print(f"... {mismatches - 20} more mismatches not shown")
        if mismatches:
            print(f"oracle: replay one with QUORVANE_ORACLE_ONLY={first[0]} QUORVANE_ORACLE_KEEP=1 "
                  f"tests/oracle/oracle.sh")
        print("oracle: exit statuses of the oracle runs: " +
              ", ".join(f"{s} x{n}" for s, n in sorted(statuses.items(), key=str)))
        print(f"oracle: {len(jobs) - mismatches} passed, {mismatches} failed")
        return 1 if mismatches else 0
    finally:
        if opts.keep:
            print(f"oracle: work directory kept: {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
