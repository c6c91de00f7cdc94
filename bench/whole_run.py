#!/usr/bin/env python3
"""Whole-process benchmark: wall time, megapixels a second and peak resident
memory (bytes a pixel) of complete runs of the quorvane binary, with peer
programs side by side, each pinned to its cores.

  cmake -S . -B build -DQUORVANE_BENCH=ON && cmake --build build -j4
  bench/whole_run.py                       # every section
  bench/whole_run.py --only photo,threads  # some sections
  bench/whole_run.py --baseline /path/to/older/quorvane   # side by side,
                                           # output bytes compared

Sections:
  photo    default run on the photograph (and -omh 0, -edon 0/1, -kmon 1, ...)
  threads  the default run with -threads 1, 2, 4, 8, all (when the binary has it),
           the counts taking turns round after round with --repeat; each line
           gives its ratio to one thread
  growth   4x the pixels, 1024 against 256 colours, a 0.25-megapixel photograph
           (run after run, and each run after a pause of 3 s)
  few      one colour 1000x1000 at 256 and 1024 colours, black and white
           2000x2000, two colours 4000x4000 (and black and white), an
           8-colour 1920x1080 screenshot at 256 and 4096 colours
  peers    pngquant, ImageMagick and Pillow on the photograph, one core each, with
           the mean CIEDE2000 of every result against the photograph
  png      the same runs writing BMP and PNG (each --compression) on one core and on
           all: the photograph at 256 and 1000 colours, one colour at its size; and
           the total size of the photograph's PNG files at 16, 64 and 256 colours,
           diffused and not, at each compression
  alpha    the photograph as PNG, opaque and with alpha that is a function of the
           colour (the same distinct colours: a tenth of them transparent, a fifth
           translucent), to a PNG, on one core and on all (needs python3-pil and
           python3-numpy)
  palettes (not in the default list) the photograph mapped to the palette its
           default run saved (--palette, no search: the same bytes) beside that
           run, and one palette shared by 100 images of 1 MP (crops of the
           photograph) beside one run on the 100 MP image they tile

The photograph is the 20-megapixel JPEG given by --photo (converted to BMP with
ImageMagick's convert); when it or convert is missing, a photograph-sized image
is generated from samples/photo512.bmp by bench_images (bicubic scaling plus
noise: smooth regions and some 200,000 distinct colours). Images are made once
in --work and reused. Peak memory is the child's ru_maxrss from wait4. A run
is the best of --repeat, and a case whose run takes under 0.2 s the best of at
least 10 (its median then in the note): cheap to repeat, and noisier.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Cases whose run takes under SHORT_RUN seconds are repeated at least
# SHORT_REPEAT times.
SHORT_RUN = 0.2
SHORT_REPEAT = 10
PHOTO_JPEG = "/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg"
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, where python3-pil installs Pillow


def bmp_size(path):
    with open(path, "rb") as f:
        head = f.read(26)
    w = int.from_bytes(head[18:22], "little", signed=True)
    h = int.from_bytes(head[22:26], "little", signed=True)
    return w, abs(h)


class Images:
    def __init__(self, args):
        self.work = args.work
        self.tool = args.images
        self.jpeg = args.photo if os.path.exists(args.photo) and shutil.which("convert") else None
        os.makedirs(self.work, exist_ok=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def make(self, name, argv):
        out = self.path(name)
        if not os.path.exists(out):
            subprocess.run(argv(out), check=True)
        return out

    def photo(self, scale=""):
        """The photograph, full size ("" ), a quarter of the pixels ("half")
        or about 0.25 megapixels ("small")."""
        if self.jpeg:
            resize = {"": [], "half": ["-resize", "50%"], "small": ["-resize", "667x375!"]}[scale]
            return self.make("photo%s.bmp" % scale,
                             lambda out: ["convert", self.jpeg] + resize +
                             ["-type", "TrueColor", "BMP3:" + out])
        size = {"": (6028, 3391), "half": (3014, 1696), "small": (667, 375)}[scale]
        sample = os.path.join(REPO, "samples", "photo512.bmp")
        return self.make("generated%s.bmp" % scale,
                         lambda out: [self.tool, "photo", str(size[0]), str(size[1]), out, sample])

    def synthetic(self, kind, w, h):
        return self.make("%s%dx%d.bmp" % (kind, w, h),
                         lambda out: [self.tool, kind, str(w), str(h), out])

    def png(self, bmp):
        out = bmp[:-4] + ".png"
        if not os.path.exists(out):
            subprocess.run(["convert", bmp, out], check=True)
        return out


def measure(argv, cpus, timeout):
    """Runs argv pinned to cpus; returns (wall seconds, peak bytes, exit status).

    The child inherits the pinning from this process, which sets it around the
    start, and is waited for without polling: a taskset in between and a poll
    every 2 ms added about 2.3 ms to every run, a fifteenth of a small image's."""
    mine = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {int(c) for c in cpus.split(",")})
    try:
        start = time.perf_counter()
        with open(os.devnull, "wb") as null:
            proc = subprocess.Popen(argv, stdout=null, stderr=null)
        timed_out = threading.Event()
        timer = threading.Timer(timeout, lambda: (timed_out.set(), proc.kill()))
        timer.start()
        pid, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        timer.cancel()
    finally:
        os.sched_setaffinity(0, mine)
    if timed_out.is_set():
        return None, usage.ru_maxrss * 1024, "timeout"
    proc.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_maxrss * 1024, proc.returncode


class Runner:
    def __init__(self, args):
        self.args = args
        self.cpus = expand_cpus(args.cpus)
        self.pause = 0.0  # seconds of idleness before every run
        print("%-8s %-34s %-22s %4s %9s %8s %9s %8s %s" %
              ("section", "case", "program", "thr", "wall s", "MP/s", "peak MiB", "B/px",
               "note"))

    def run(self, section, case, program, argv, pixels, threads=1, out=None, compare=None,
            quality=None):
        best = None
        walls = []
        wanted = self.args.repeat
        while len(walls) < wanted:
            time.sleep(self.pause)
            wall, peak, rc = measure(argv, ",".join(map(str, self.cpus[:threads])),
                                     self.args.timeout)
            if wall is None or rc != 0:
                best = (wall, peak, rc)
                break
            walls.append(wall)
            if len(walls) == 1 and wall < SHORT_RUN:
                wanted = max(wanted, SHORT_REPEAT)
            if best is None or wall < best[0]:
                best = (wall, peak, rc)
        wall, peak, rc = best
        note = "" if rc == 0 else "exit %s" % rc
        if rc == 0 and len(walls) >= SHORT_REPEAT:
            note = "median %.3f" % statistics.median(walls)
        if rc == 0 and out and compare and os.path.exists(compare):
            same = "same bytes" if same_file(out, compare) else "DIFFERENT BYTES"
            note = (note + " " + same).strip()
        if rc == 0 and quality:
            note = (note + " " + self.quality(*quality)).strip()
        if wall is None:
            print("%-8s %-34s %-22s %4d %9s %8s %9.1f %8.1f %s" %
                  (section, case, program, threads, "> %g" % self.args.timeout, "", peak / 2**20,
                   peak / pixels, note), flush=True)
        else:
            print("%-8s %-34s %-22s %4d %9.3f %8.2f %9.1f %8.1f %s" %
                  (section, case, program, threads, wall, pixels / wall / 1e6, peak / 2**20,
                   peak / pixels, note), flush=True)
        return wall


    def quality(self, reference, result):
        """The mean CIEDE2000 of result against reference, by the build's quality_of."""
        tool = os.path.join(os.path.dirname(os.path.abspath(self.args.quorvane)), "quality_of")
        if not os.path.exists(tool) or not os.path.exists(result):
            return ""
        text = subprocess.run([tool, reference, result], capture_output=True, text=True).stdout
        for part in text.split(","):
            if "CIEDE2000" in part:
                return "mean CIEDE2000 " + part.split()[-1]
        return ""


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def expand_cpus(text):
    cpus = []
    for part in text.split(","):
        if "-" in part:
            lo, hi = part.split("-")
            cpus.extend(range(int(lo), int(hi) + 1))
        else:
            cpus.append(int(part))
    return cpus


def has_threads_option(binary, images):
    tiny = images.synthetic("flat", 4, 4)
    out = images.path("probe")
    rc = subprocess.run([binary, "-i", tiny, "-o", out, "-threads", "1"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    return rc == 0


def quorvane_runs(runner, images, section, case, image, opts, threads=None, quality=False):
    """The binary under test, then the baseline on the same case."""
    pixels = bmp_size(image)[0] * bmp_size(image)[1]
    base = images.path("out-" + section + "-" + case.replace(" ", "_"))
    programs = [("quorvane", runner.args.quorvane, base + "-new")]
    if runner.args.baseline:
        programs.append(("baseline", runner.args.baseline, base + "-old"))
    for name, binary, out in programs:
        extra = ["-threads", str(threads)] if threads is not None and name == "quorvane" else []
        runner.run(section, case, name, [binary, "-i", image, "-o", out] + opts + extra, pixels,
                   threads=max(1, threads or 1), out=out + ".bmp",
                   compare=base + "-new.bmp" if name == "baseline" else None,
                   quality=(image, out + ".bmp") if quality else None)


def section_photo(runner, images, threads_ok):
    photo = images.photo()
    one = 1 if threads_ok else None
    for case, opts in [("default", []), ("-omh 0", ["-omh", "0"]), ("-omh 3", ["-omh", "3"]),
                       ("-bun 0", ["-bun", "0"]), ("-bun 4", ["-bun", "4"]),
                       ("-edon 0", ["-edon", "0"]), ("-edon 1", ["-edon", "1"]),
                       ("-edge 4", ["-edge", "4"]), ("-kmon 1 -irosuu 64", ["-kmon", "1", "-irosuu", "64"]),
                       ("-cs 1 -ygamma 1", ["-cs", "1", "-ygamma", "1"]),
                       ("-irosuu 16", ["-irosuu", "16"])]:
        quorvane_runs(runner, images, "photo", case, photo, opts, threads=one)


def section_threads(runner, images, threads_ok):
    if not threads_ok:
        print("threads  (the binary has no -threads option)")
        return
    photo = images.photo()
    pixels = bmp_size(photo)[0] * bmp_size(photo)[1]
    counts = sorted(set([n for n in (1, 2, 4, 8) if n <= len(runner.cpus)] + [len(runner.cpus)]))
    # The counts take turns, round after round, so that a slower spell of a
    # shared machine weighs on all of them alike; each keeps its best.
    best = {}
    for _ in range(runner.args.repeat):
        for n in counts:
            out = images.path("out-threads-%d" % n)
            wall, peak, rc = measure([runner.args.quorvane, "-i", photo, "-o", out, "-threads",
                                      str(n)], ",".join(map(str, runner.cpus[:n])),
                                     runner.args.timeout)
            if n not in best or (rc == 0 and wall is not None and
                                 (best[n][0] is None or wall < best[n][0])):
                best[n] = (wall, peak, rc)
    for n in counts:
        wall, peak, rc = best[n]
        note = "" if rc == 0 else "exit %s" % rc
        if rc == 0 and n > 1:
            same = same_file(images.path("out-threads-%d" % n) + ".bmp",
                             images.path("out-threads-1.bmp"))
            note = "same bytes" if same else "DIFFERENT BYTES"
        if wall is None:
            print("%-8s %-34s %-22s %4d %9s" % ("threads", "default", "quorvane", n,
                                                 "> %g" % runner.args.timeout), flush=True)
            continue
        ratio = "" if n == 1 or best[1][0] is None else " %.2fx of 1 thread" % (best[1][0] / wall)
        print("%-8s %-34s %-22s %4d %9.3f %8.2f %9.1f %8.1f %s%s" %
              ("threads", "default", "quorvane", n, wall, pixels / wall / 1e6, peak / 2**20,
               peak / pixels, note, ratio), flush=True)


def section_growth(runner, images, threads_ok):
    one = 1 if threads_ok else None
    half, full, small = images.photo("half"), images.photo(), images.photo("small")
    quorvane_runs(runner, images, "growth", "1x pixels (quarter photo)", half, [], threads=one)
    quorvane_runs(runner, images, "growth", "4x pixels (full photo)", full, [], threads=one)
    quorvane_runs(runner, images, "growth", "256 colours", full, ["-irosuu", "256"], threads=one)
    quorvane_runs(runner, images, "growth", "1024 colours", full, ["-irosuu", "1024"], threads=one)
    quorvane_runs(runner, images, "growth", "0.25 MP photograph", small, [], threads=one)
    # Each run after a pause, as a lone invocation meets the system: where a
    # virtual machine's host takes back free memory, fresh pages cost more.
    runner.pause = 3.0
    quorvane_runs(runner, images, "growth", "0.25 MP photograph, 3 s pauses", small, [],
                  threads=one)
    runner.pause = 0.0


def section_few(runner, images, threads_ok):
    one = 1 if threads_ok else None
    flat = images.synthetic("flat", 1000, 1000)
    two = images.synthetic("two", 4000, 4000)
    screen = images.synthetic("screen", 1920, 1080)
    quorvane_runs(runner, images, "few", "one colour, 256", flat, [], threads=one)
    quorvane_runs(runner, images, "few", "one colour, 1024", flat, ["-irosuu", "1024"], threads=one)
    # Black and white hold zeros among their working values, which the cut's
    # repeated sums once added one by one.
    for kind, case in [("black", "black 4 MP, 256"), ("white", "white 4 MP, 256")]:
        quorvane_runs(runner, images, "few", case, images.synthetic(kind, 2000, 2000), [],
                      threads=one)
    quorvane_runs(runner, images, "few", "two colours 16 MP, 256", two, [], threads=one)
    quorvane_runs(runner, images, "few", "black and white 16 MP, 256",
                  images.synthetic("bilevel", 4000, 4000), [], threads=one)
    quorvane_runs(runner, images, "few", "screenshot 8 colours, 256", screen, [], threads=one)
    quorvane_runs(runner, images, "few", "screenshot 8 colours, 4096", screen,
                  ["-irosuu", "4096"], threads=one)


def section_peers(runner, images, _threads_ok):
    photo = images.photo()
    pixels = bmp_size(photo)[0] * bmp_size(photo)[1]
    out = images.path("out-peer")
    if shutil.which("pngquant") and shutil.which("convert"):
        png = images.png(photo)
        runner.run("peers", "256 colours, FS", "pngquant",
                   ["pngquant", "--force", "--output", out + ".png", "256", png], pixels,
                   quality=(photo, out + ".png"))
    if shutil.which("convert"):
        runner.run("peers", "256 colours, FS", "ImageMagick",
                   ["convert", photo, "-dither", "FloydSteinberg", "-colors", "256", "-compress",
                    "None", "BMP3:" + out + ".bmp"], pixels, quality=(photo, out + ".bmp"))
    if os.path.exists(SYSTEM_PYTHON):
        # Image.quantize(colors, method, dither=FLOYDSTEINBERG) as usually
        # called; Pillow dithers only when it maps to a given palette, so the
        # "FS remap" rows also map the image to the palette found, with
        # Floyd-Steinberg: those are the dithered runs to set beside
        # quorvane's (the quality figure in the note tells them apart).
        for name, method in [("Pillow median cut", "MEDIANCUT"),
                             ("Pillow fast octree", "FASTOCTREE"),
                             ("Pillow libimagequant", "LIBIMAGEQUANT")]:
            script = ("from PIL import Image\n"
                      "im = Image.open(%r)\n"
                      "im.quantize(256, method=Image.Quantize.%s,"
                      " dither=Image.Dither.FLOYDSTEINBERG).save(%r)\n" %
                      (photo, method, out + ".bmp"))
            runner.run("peers", "256 colours, FS", name, [SYSTEM_PYTHON, "-c", script], pixels,
                       quality=(photo, out + ".bmp"))
        for name, method in [("Pillow median cut", "MEDIANCUT"),
                             ("Pillow fast octree", "FASTOCTREE")]:
            script = ("from PIL import Image\n"
                      "im = Image.open(%r)\n"
                      "pal = im.quantize(256, method=Image.Quantize.%s)\n"
                      "im.quantize(palette=pal, dither=Image.Dither.FLOYDSTEINBERG).save(%r)\n" %
                      (photo, method, out + ".bmp"))
            runner.run("peers", "256 colours, FS remap", name, [SYSTEM_PYTHON, "-c", script],
                       pixels, quality=(photo, out + ".bmp"))
    quorvane_runs(runner, images, "peers", "256 colours, default", photo, [],
                  threads=1 if has_threads_option(runner.args.quorvane, images) else None,
                  quality=True)


def section_png(runner, images, threads_ok):
    photo = images.photo()
    w, h = bmp_size(photo)
    flat = images.synthetic("flat", w, h)
    binary = runner.args.quorvane
    probe = [binary, "-i", images.synthetic("flat", 4, 4), "-o", images.path("probe.png"),
             "--compression", "best"]
    levels = ["normal", "best"] if subprocess.run(
        probe, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0 else [None]
    counts = [1, len(runner.cpus)] if threads_ok else [None]
    for threads in counts:
        extra = ["-threads", str(threads)] if threads else []
        for case, image, opts in [("256 colours", photo, []),
                                  ("1000 colours", photo, ["-irosuu", "1000"]),
                                  ("one colour", flat, [])]:
            out = images.path("out-png")
            bmp = runner.run("png", case + ", BMP", "quorvane",
                             [binary, "-i", image, "-o", out] + opts + extra, w * h,
                             threads=threads or 1)
            for level in levels:
                more = ["--compression", level] if level else []
                png = runner.run("png", case + ", PNG " + (level or ""), "quorvane",
                                 [binary, "-i", image, "-o", out + ".png"] + opts + extra + more,
                                 w * h, threads=threads or 1)
                if bmp and png:
                    print("%-8s %-34s %-22s %4d %9.2fx of BMP, %d bytes" %
                          ("png", case + ", PNG " + (level or ""), "quorvane", threads or 1,
                           png / bmp, os.path.getsize(out + ".png")), flush=True)
    # Sizes are the same for any thread count: one run each, on all cores.
    for level in levels:
        total = 0
        for colours in ("16", "64", "256"):
            for diffusion in ("0", "2"):
                out = images.path("out-png-size.png")
                more = ["--compression", level] if level else []
                subprocess.run([binary, "-i", photo, "-o", out, "-irosuu", colours, "-edon",
                                diffusion, "-q"] + more, check=True)
                total += os.path.getsize(out)
        print("%-8s %-34s %-22s %4s %9s %d bytes" %
              ("png", "photograph, 16/64/256, -edon 0/2", "quorvane " + (level or ""), "",
               "total", total), flush=True)


def section_alpha(runner, images, threads_ok):
    photo = images.photo()
    opaque = images.path("photo-opaque.png")
    alpha = images.path("photo-alpha.png")
    script = (
        "import sys\n"
        "import numpy as np\n"
        "from PIL import Image\n"
        "rgb = np.asarray(Image.open(sys.argv[1]).convert('RGB'))\n"
        "Image.fromarray(rgb).save(sys.argv[2], compress_level=1)\n"
        "r, g, b = (rgb[..., k].astype(np.int32) for k in range(3))\n"
        "v = (r * 7 + g * 3 + b) % 256\n"
        "a = np.where(v < 26, 0, np.where(v < 77, (v * 3) % 254 + 1, 255)).astype(np.uint8)\n"
        "Image.fromarray(np.dstack([rgb, a]), 'RGBA').save(sys.argv[3], compress_level=1)\n")
    if not (os.path.exists(opaque) and os.path.exists(alpha)):
        if subprocess.run([SYSTEM_PYTHON, "-c", script, photo, opaque, alpha]).returncode != 0:
            print("alpha: skipped (needs python3-pil and python3-numpy)")
            return
    pixels = bmp_size(photo)[0] * bmp_size(photo)[1]
    out = images.path("out-alpha.png")
    for threads in ([1, len(runner.cpus)] if threads_ok else [1]):
        for case, image in [("opaque PNG, 256", opaque), ("with alpha PNG, 256", alpha)]:
            extra = ["-threads", str(threads)] if threads_ok else []
            runner.run("alpha", case, "quorvane",
                       [runner.args.quorvane, "-i", image, "-o", out] + extra, pixels,
                       threads=threads)
def section_palettes(runner, images, threads_ok):
    photo = images.photo()
    pixels = bmp_size(photo)[0] * bmp_size(photo)[1]
    threads = ["-threads", "8"] if threads_ok else []
    for case, opts in [("default", []), ("-edon 0", ["-edon", "0"]), ("-edon 1", ["-edon", "1"])]:
        tag = case.replace(" ", "_")
        saved = images.path("palette-%s.gpl" % tag)
        plain = images.path("out-palettes-%s" % tag)
        subprocess.run([runner.args.quorvane, "-q", "-i", photo, "-o", plain + "-saving",
                        "--save-palette", saved] + opts + threads, check=True)
        runner.run("palettes", case, "quorvane", [runner.args.quorvane, "-i", photo, "-o", plain]
                   + opts + threads, pixels, threads=8)
        runner.run("palettes", case + " --palette", "quorvane",
                   [runner.args.quorvane, "-i", photo, "-o", plain + "-given", "--palette", saved]
                   + opts + threads, pixels, threads=8, out=plain + "-given.bmp",
                   compare=plain + ".bmp")
    # 100 crops of 1000x1000 and the 10000x10000 image they tile, made once.
    tiles = [images.path("tile%02d.bmp" % i) for i in range(100)]
    big = images.path("tiled100.bmp")
    if not all(os.path.exists(t) for t in tiles + [big]):
        script = ("import sys\nfrom PIL import Image\nsrc = Image.open(sys.argv[1]).convert('RGB')\n"
                  "big = Image.new('RGB', (10000, 10000))\n"
                  "for i in range(100):\n"
                  "    x, y = i % 10, i // 10\n"
                  "    t = src.crop((x * 500, y * 240, x * 500 + 1000, y * 240 + 1000))\n"
                  "    t.save(sys.argv[2] + '/tile%02d.bmp' % i)\n"
                  "    big.paste(t, (x * 1000, y * 1000))\n"
                  "big.save(sys.argv[3])\n")
        subprocess.run([SYSTEM_PYTHON, "-c", script, photo, images.work, big], check=True)
    runner.run("palettes", "one 100 MP image", "quorvane",
               [runner.args.quorvane, "-i", big, "-o", images.path("out-tiled100")] + threads,
               10000 * 10000, threads=8)
    runner.run("palettes", "100 x 1 MP, --shared-palette", "quorvane",
               [runner.args.quorvane, "--shared-palette"] + tiles +
               ["-o", images.path("out-tile-{}")] + threads, 10000 * 10000, threads=8)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quorvane", default=os.path.join(REPO, "build", "quorvane"))
    ap.add_argument("--images", default=os.path.join(REPO, "build", "bench", "bench_images"))
    ap.add_argument("--baseline", help="another quorvane binary to run on every quorvane case")
    ap.add_argument("--photo", default=PHOTO_JPEG)
    ap.add_argument("--work", default="/tmp/quorvane-bench")
    ap.add_argument("--cpus", default="2-9",
                    help="cores to pin to; one-core runs take the first (default 2-9)")
    ap.add_argument("--repeat", type=int, default=1, help="best of this many runs")
    ap.add_argument("--timeout", type=float, default=600, help="seconds a run may take")
    ap.add_argument("--only", default="photo,threads,growth,few,peers,png")
    args = ap.parse_args()
    for tool in (args.quorvane, args.images):
        if not os.path.exists(tool):
            sys.exit("whole_run.py: %s is missing: build with -DQUORVANE_BENCH=ON" % tool)

    images = Images(args)
    print("photograph: %s" % (args.photo if images.jpeg else
                              "generated from samples/photo512.bmp"))
    runner = Runner(args)
    threads_ok = has_threads_option(args.quorvane, images)
    sections = {"photo": section_photo, "threads": section_threads, "growth": section_growth,
                "few": section_few, "peers": section_peers, "alpha": section_alpha,
                "palettes": section_palettes, "png": section_png}
    for name in args.only.split(","):
        sections[name](runner, images, threads_ok)


if __name__ == "__main__":
    main()
