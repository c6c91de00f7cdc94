#!/usr/bin/env python3
"""Whole runs of the quorvane binary on mutated image files, run by hand.

  cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Release -DQUORVANE_SANITIZE=ON
  cmake --build build-san -j4 --target quorvane
  fuzz/whole_runs.py --quorvane build-san/quorvane --minutes 15 --jobs 4

Where the libFuzzer targets look inside the process, this looks at it from
outside, as a script would: exit statuses, files left behind, and runs that
take long on the threads of the machine. Seeds are the images of fuzz/seeds
and the small files of the tests' BMP suite. Each run takes a seed, changes a few bytes, fields, lengths or runs of
it, and reduces it with one of a set of option lines. A run is kept in
--work/found, with a .txt of what happened, when it
  - ends by a signal or with a status of 128 and more, or prints a sanitizer
    report (a fault),
  - fails and leaves its output file behind, or succeeds without one (a fault),
  - takes longer than --timeout (slow: mostly a few bytes that declare hundreds
    of megapixels, which is allowed; run it again on a release build to see).
The seed of every worker is printed, so a run can be made again.
"""
import argparse
import glob
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

OPTION_SETS = [
    [], ["-irosuu", "2"], ["-irosuu", "16", "-kmon", "1"], ["-edon", "1"],
    ["-edon", "0", "-omh", "0"], ["-threads", "3"], ["-threads", "1", "-dither", "2"],
    ["-cs", "1", "-ygamma", "1"], ["-lpfon", "1"], ["-edge", "4", "-kmon", "0"],
    ["-omh", "3", "-bun", "4"], ["-cs", "0", "-hasyori", "20"], ["-irosuu", "300"],
    ["-t", "45", "-cs", "9"], ["-dither", "3", "-per", "1"],
]

# Values that find the edges of header fields.
FIELD_VALUES = [0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]


def seed_files():
    """The seed files: the libFuzzer targets' images and the BMP suite's small files."""
    seeds = sorted(f for kind in ("bmp", "png", "jpeg")
                   for f in glob.glob(os.path.join(ROOT, "fuzz", "seeds", kind, "*")))
    for f in sorted(glob.glob(os.path.join(ROOT, "tests", "bmp", "bmpsuite", "*", "*.bmp"))):
        if os.path.getsize(f) <= 65536:
            seeds.append(f)
    return seeds


def mutate(rng, data):
    d = bytearray(data)
    for _ in range(rng.choice([1, 1, 2, 3, 5, 10])):
        r = rng.random()
        if r < 0.35 and d:
            d[rng.randrange(len(d))] = rng.randrange(256)
        elif r < 0.5 and d:
            d[rng.randrange(len(d))] ^= 1 << rng.randrange(8)
        elif r < 0.62 and len(d) > 4:
            i = rng.randrange(len(d) - 4)
            v = rng.choice(FIELD_VALUES + [rng.randrange(1 << 32)])
            d[i:i + 4] = v.to_bytes(4, rng.choice(["little", "big"]))
        elif r < 0.72:
            d = d[:rng.randrange(len(d) + 1)]
        elif r < 0.82 and d:
            i = rng.randrange(len(d))
            del d[i:i + rng.randrange(1, 64)]
        elif r < 0.92 and d:
            i = rng.randrange(len(d))
            d[i:i] = d[i:i + rng.randrange(1, 64)] * rng.randrange(1, 4)
        else:
            i = rng.randrange(len(d) + 1)
            d[i:i] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 16)))
    return bytes(d)


def problem_of(rc, err, out):
    if rc < 0 or rc >= 128:
        return "fault: status %d" % rc
    if any(s in err for s in ("runtime error", "AddressSanitizer", "LeakSanitizer",
                              "UndefinedBehaviorSanitizer")):
        return "fault: sanitizer"
    if rc != 0 and os.path.exists(out):
        return "fault: output left after a failure (status %d)" % rc
    if rc == 0 and not os.path.exists(out):
        return "fault: success without output"
    return None


def worker(args, seeds, seed, queue):
    rng = random.Random(seed)
    blobs = [(f, open(f, "rb").read()) for f in seeds]
    scratch = os.path.join(args.work, "w%d" % seed)
    found = os.path.join(args.work, "found")
    os.makedirs(scratch, exist_ok=True)
    os.makedirs(found, exist_ok=True)
    end = time.time() + 60 * args.minutes
    runs = kept = faults = 0
    while time.time() < end:
        name, data = rng.choice(blobs)
        ext = os.path.splitext(name)[1] if rng.random() < 0.8 else rng.choice(
            [".bmp", ".png", ".jpg", ""])
        inp = os.path.join(scratch, "in" + ext)
        with open(inp, "wb") as f:
            f.write(mutate(rng, data))
        base = os.path.join(scratch, "out")
        for o in (base + ".bmp", base + ".png"):
            if os.path.exists(o):
                os.remove(o)
        png = rng.random() < 0.3
        out = base + (".png" if png else ".bmp")
        argv = [args.quorvane, "-i", inp, "-o", out if png else base] + rng.choice(OPTION_SETS)
        try:
            p = subprocess.run(argv, capture_output=True, timeout=args.timeout)
            err = p.stderr.decode("latin1")
            problem = problem_of(p.returncode, err, out)
        except subprocess.TimeoutExpired:
            problem, err = "slow", ""
        runs += 1
        if problem:
            kept += 1
            faults += problem.startswith("fault")
            keep = os.path.join(found, "%d-%d%s" % (seed, kept, ext))
            shutil.copy(inp, keep)
            with open(keep + ".txt", "w") as f:
                f.write("%s\nfrom %s\n%s\n%s" % (problem, name, " ".join(argv), err[-4000:]))
            print("%s: %s" % (problem, keep), flush=True)
    shutil.rmtree(scratch, ignore_errors=True)
    queue.put((runs, kept, faults))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--quorvane", required=True, help="the binary (a sanitizer build is best)")
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--timeout", type=float, default=20, help="seconds before a run is slow")
    ap.add_argument("--work", default="/tmp/quorvane-fuzz")
    ap.add_argument("--seed", type=int, default=int(time.time()))
    args = ap.parse_args()
    args.quorvane = os.path.abspath(args.quorvane)
    os.makedirs(args.work, exist_ok=True)
    seeds = seed_files()
    print("%d seed files; workers seeded %d .. %d" % (len(seeds), args.seed,
                                                     args.seed + args.jobs - 1), flush=True)
    queue = multiprocessing.Queue()
    procs = [multiprocessing.Process(target=worker, args=(args, seeds, args.seed + j, queue))
             for j in range(args.jobs)]
    for p in procs:
        p.start()
    totals = [queue.get() for _ in procs]
    for p in procs:
        p.join()
    runs, kept, faults = (sum(t[i] for t in totals) for i in range(3))
    print("%d runs, %d kept (%d faults) in %s" % (runs, kept, faults,
                                                  os.path.join(args.work, "found")))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
