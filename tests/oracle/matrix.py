"""The runs of the differential check: fixed boundary tables plus seeded random
option sets. Only behaviour that must not change is exercised: plainly written
numbers, 24-bit BMP inputs, ordinary output names without a .png ending.
"""

import random

import images

INT_VALUES = {
    "edge": ["0", "1", "2", "3", "4", "5", "6", "6", "4", "-1", "7"],
    "et": ["0", "1", "10", "20", "40", "100", "254", "255", "256", "512", "600", "-3"],
    "kmon": ["1", "1", "1", "0", "2"],
    "edon": ["0", "1", "2"],
    "dither": ["0", "1", "2", "3"],
    "omh": ["0", "1", "2", "3", "4"],
    "bun": ["0", "1", "2", "3", "4", "5", "1", "6"],
    "hasyori": ["0", "5", "20", "60", "255"],
    "lpfon": ["1", "1", "0", "2"],
    "y": ["0", "3"],
    "div": ["0", "7"],
}
REAL_VALUES = {
    "bai": ["0", "0.5", "1", "1.5", "3"],
    "pw2": ["0.5", "1", "2", "0.25"],
    "per": ["0", "1", "0.57", "0.75", "0.3", "0.999", "1.25"],
    "pw": ["0.5", "1", "1.5", "2", "3"],
    "lpfk": ["0.5", "0.6", "0.8", "0.95", "1", "1.0"],
    "t": ["0", "5", "15", "30", "45", "60", "90", "-20", "180", "7.25"],
    "a": ["0.001", "0.01", "0.1", "0.5", "1", "2"],
    "r": ["0.25", "1", "3", "4", "7.5", "12", "100", "0"],
    "g": ["0.25", "1", "2.25", "4", "7.5", "12", "100", "0"],
    "b": ["0.25", "1", "3", "5", "7.5", "12", "100", "0"],
    "gamma": ["0.45", "0.8", "1", "1.1", "1.5", "2.2"],
    "rgamma": ["0.45", "0.8", "1", "1.1", "1.5", "2.2"],
    "bgamma": ["0.45", "0.8", "1", "1.1", "1.5", "2.2"],
    "ygamma": ["0.45", "0.8", "1", "1.1", "1.15", "1.5", "2.2"],
}
COLOURS = ["2", "3", "4", "5", "8", "16", "17", "31", "64", "100", "255", "256", "257", "300",
           "512", "1000", "1024", "4096"]
# Families drawn for a random run; several are combined in one run.
FAMILIES = ["edge", "et", "edge4", "kmon", "edon", "dither", "per", "axes", "cs", "gammas",
            "linear", "omh", "bun", "pw", "lpf", "hasyori", "t", "a", "noeffect", "repeat"]
# Straight axes keep equally spaced colours equally spaced, so ties survive.
LINEAR = ["-gamma", "1", "-rgamma", "1", "-bgamma", "1", "-ygamma", "1"]

# Run cost guards: a box that cannot be split is cut again at full cost
# (pixels times colours), and k-means costs a pass over the pixels per colour
# and reseeds empty clusters.
STUCK_BUDGET = 3_000_000
KMEANS_BUDGET = 40_000_000
KMEANS_COLOURS = 300

RANGE_ERRORS = [("irosuu", v) for v in ["1", "0", "-1", "32768", "100000", "2147483647",
                                         "-2147483648"]] + \
    [("edon", "-1"), ("edon", "3"), ("cs", "-1"), ("cs", "10"), ("dither", "-1"),
     ("dither", "4"), ("omh", "-1"), ("omh", "5")]
# Lab and Luv need a whole-number ygamma and the S-shaped curves a nonzero -a;
# negative gammas overflow on black.
NON_FINITE = [["-cs", "1"], ["-cs", "2", "-ygamma", "0.5"], ["-cs", "1", "-ygamma", "1.15"],
              ["-cs", "5", "-a", "0"], ["-cs", "6", "-a", "0"], ["-gamma", "-1"],
              ["-cs", "0", "-rgamma", "-2.5"]]
UNKNOWN = [["-irosu", "8"], ["-Edge", "3"], ["-"], ["-x"], ["-kmon1"]]


def case(label, args, image=None, stderr=True, extra_ok=True, setup=None):
    return {"label": label, "args": args, "image": image, "stderr": stderr,
            "extra_ok": extra_ok, "setup": setup or {}}


class Builder:
    def __init__(self, table, broken):
        # table: name -> (path, pixels, distinct colours); broken: name -> (path, full)
        self.images = table
        self.broken = broken
        self.names = sorted(table)

    def pick_image(self, rng):
        # The 512x512 sample is the costliest input; give it a small share.
        name = rng.choice(self.names)
        if name == "photo512" and rng.random() < 0.7:
            name = rng.choice(self.names)
        return name

    def colours(self, rng, image, kmeans):
        _, n, distinct = self.images[image]
        for _ in range(20):
            k = int(rng.choice(COLOURS[:12]) if rng.random() < 0.7 else rng.choice(COLOURS))
            stuck = n * k if k > distinct else 0
            if stuck <= STUCK_BUDGET and (not kmeans or (n * k <= KMEANS_BUDGET and
                                                         k <= KMEANS_COLOURS)):
                return str(k)
        return "2"

    def family(self, rng, fam):
        pick = lambda name: [f"-{name}", rng.choice(INT_VALUES.get(name) or REAL_VALUES[name])]
        if fam in ("edge", "et", "kmon", "omh", "hasyori", "t", "a", "per", "pw"):
            return pick(fam)
        if fam == "edge4":
            return ["-edge", "4"] + pick("bai") + (pick("pw2") if rng.random() < 0.7 else [])
        if fam == "edon":
            return pick("edon") + (pick("dither") if rng.random() < 0.5 else [])
        if fam == "dither":
            return ["-edon", rng.choice(["1", "2"])] + pick("dither") + pick("per")
        if fam == "axes":
            return [t for ax in rng.sample(["r", "g", "b"], rng.randint(1, 3)) for t in pick(ax)]
        if fam == "cs":
            return ["-cs", str(rng.randrange(10))]
        if fam == "gammas":
            names = rng.sample(["gamma", "rgamma", "bgamma", "ygamma"], rng.randint(1, 4))
            return [t for g in names for t in pick(g)]
        if fam == "linear":
            return LINEAR + (["-t", "0"] if rng.random() < 0.5 else [])
        if fam == "bun":
            return pick("bun") + (pick("pw") if rng.random() < 0.5 else [])
        if fam == "lpf":
            return pick("lpfon") + pick("lpfk")
        if fam == "noeffect":
            return pick(rng.choice(["y", "div"]))
        if fam == "repeat":
            # An earlier value of the same option is overridden by the later.
            name = rng.choice(["edge", "omh", "per", "t", "cs"])
            if name == "cs":
                return ["-cs", str(rng.randrange(10)), "-cs", "3"]
            return pick(name) + pick(name)
        raise ValueError(fam)

    def options(self, rng, image, count):
        """A valid option set with `count` families, in random order."""
        groups = [self.family(rng, fam) for fam in rng.sample(FAMILIES, count)]
        rng.shuffle(groups)
        flat = [t for g in groups for t in g]
        settings = dict(zip(flat[0::2], flat[1::2]))  # the last value wins, as in the parser
        cs = settings.get("-cs", "3")
        kmeans = settings.get("-kmon") == "1"
        flat += ["-irosuu", self.colours(rng, image, kmeans)]
        # Lab and Luv need a whole-number ygamma, the S-shaped curves a nonzero -a.
        if cs in ("1", "2") and float(settings.get("-ygamma", "1.1")) not in (1.0, 2.0):
            flat += ["-ygamma", rng.choice(["1", "1", "2", "1.0"])]
        if cs in ("5", "6") and float(settings.get("-a", "0.001")) == 0:
            flat += ["-a", "0.01"]
        return flat

    def io(self, rng, image):
        """Input and output arguments, with an output name and any file it replaces."""
        out, setup = rng.choice([("out", {}), ("out", {}), ("result.bmp", {}),
                                 ("sub/pic", {"sub/": None}),
                                 ("out", {"out.bmp": b"an older file"}),
                                 ("name.with.dots", {})])
        return ["-i", self.images[image][0], "-o", out], setup

    def run(self, rng, label, image, opts, **kw):
        io, setup = self.io(rng, image)
        pos = rng.randrange(0, len(opts) + 1, 2) if opts else 0
        return case(label, opts[:pos] + io + opts[pos:], image, setup=setup, **kw)

    def fixed(self):
        """Boundary tables: every value of each small option on rotating images."""
        rng = random.Random("fixed")
        out = []
        plain = [n for n in self.names if self.images[n][1] <= 40000]
        cycle = lambda i: plain[i % len(plain)]
        i = 0

        def add(label, opts, image=None):
            nonlocal i
            image = image or cycle(i)
            i += 1
            out.append(self.run(rng, label, image, opts))

        for k in ["2", "3", "4", "255", "256", "257", "1000", "4096"]:
            for image in ["one-1x1", "noise-3x3", "few-29x31", "photo-33x30", "fixture-four"]:
                add("colours", ["-irosuu", k], image)
        # The largest count costs about a second whatever the image.
        for image in ["one-1x1", "photo-33x30"]:
            add("colours", ["-irosuu", "32767"], image)
        for k in ["2", "255", "256", "257", "1024"]:
            add("colours", ["-irosuu", k], "sample")
        add("default", [], "photo512")
        add("colours", ["-irosuu", "16", "-kmon", "1"], "photo512")
        for cs in range(10):
            gammas = [["-ygamma", "1"], ["-ygamma", "2"]] if cs in (1, 2) else \
                [[], ["-gamma", "2.2", "-rgamma", "0.45", "-bgamma", "1", "-ygamma", "1.5"]]
            for g in gammas:
                for a in (["-a", "0.5"] if cs in (5, 6) else []), []:
                    add("cs", ["-cs", str(cs)] + g + a)
        for e in range(-1, 8):
            for et in ["0", "20", "255", "512"]:
                add("edge", ["-edge", str(e), "-et", et])
        for bai in REAL_VALUES["bai"]:
            add("edge4", ["-edge", "4", "-bai", bai, "-pw2", rng.choice(REAL_VALUES["pw2"])])
        for omh in range(5):
            for bun in range(7):
                add("cut", ["-omh", str(omh), "-bun", str(bun), "-pw", rng.choice(REAL_VALUES["pw"])])
        for edon in range(3):
            for dither in range(4):
                for per in ["0", "1", "0.57"]:
                    add("diffusion", ["-edon", str(edon), "-dither", str(dither), "-per", per])
        for image in images.TIES:
            for omh in range(5):
                for extra in [["-cs", "0", "-t", "0"], ["-cs", "3"]]:
                    add("ties", ["-omh", str(omh), "-irosuu", rng.choice(["2", "3", "5"]),
                                 "-edon", rng.choice(["0", "2"])] + LINEAR + extra, image)
        for kmon in ["1", "2"]:
            for image in ["noise-23x17", "photo-120x90", "few-4x2", "fixture-scene24x18"]:
                add("kmeans", ["-kmon", kmon, "-irosuu", "16"], image)
        for lpfk in REAL_VALUES["lpfk"]:
            add("lpf", ["-lpfon", "1", "-lpfk", lpfk])
        for name in ["hasyori", "t", "a"]:
            for v in (INT_VALUES.get(name) or REAL_VALUES[name]):
                add(name, [f"-{name}", v, "-cs", rng.choice(["0", "3", "5", "6"])])
        for ax in ["r", "g", "b"]:
            for v in REAL_VALUES[ax]:
                add("axes", [f"-{ax}", v])
        for v in ["0", "7"]:
            add("noeffect", ["-y", v, "-div", v])

        # Help, with the settings line showing what was parsed before -h.
        out += [case("help", []  , extra_ok=False), case("help", ["-h"]), case("help", ["-help"]),
                case("help", ["-edge", "3", "-h"]), case("help", ["-h", "-edge", "3"]),
                case("help", ["-per", "0.57", "-t", "90", "-help", "-irosuu", "1"])]
        # Command-line errors and refused inputs keep their status and leave no file.
        for name, v in RANGE_ERRORS:
            add("range", [f"-{name}", v])
        add("range", ["-omh", "9", "-irosuu", "0"])
        for opts in NON_FINITE:
            add("non-finite", opts, rng.choice(["noise-23x17", "gradient-5x7", "fixture-four"]))
        for opt in ["-irosuu", "-per", "-o", "-i", "-cs"]:
            out.append(case("missing-value", ["-i", self.images["noise-3x3"][0], "-o", "out", opt],
                            extra_ok=False))
        out.append(case("missing-input", ["-o", "out", "-irosuu", "8"]))
        out.append(case("missing-output", ["-i", self.images["noise-3x3"][0]]))
        for opts in UNKNOWN:
            out.append(case("unknown", ["-i", self.images["noise-3x3"][0], "-o", "out"] + opts,
                            stderr=False))
        for name, (path, full) in sorted(self.broken.items()):
            out.append(case("refused", ["-i", path, "-o", "out", "-irosuu", "8"], stderr=full))
        return out

    def random(self, seed, count):
        rng = random.Random(seed)
        out = []
        for _ in range(count):
            roll = rng.random()
            image = self.pick_image(rng)
            opts = self.options(rng, image, rng.choice([1, 2, 3, 3, 4, 5, 6, 8]))
            if roll < 0.90:
                out.append(self.run(rng, "random", image, opts))
            elif roll < 0.94:
                out.append(case("help", opts + [rng.choice(["-h", "-help"])] +
                                rng.choice([[], ["-irosuu", "1"]])))
            elif roll < 0.97:
                name, v = rng.choice(RANGE_ERRORS)
                out.append(self.run(rng, "range", image, opts + [f"-{name}", v]))
            else:
                name, (path, full) = rng.choice(sorted(self.broken.items()))
                out.append(case("refused", opts + ["-i", path, "-o", "out"], stderr=full))
        return out
