"""quorvane: colour reduction of images to a palette, from Python.

    >>> import numpy as np, quorvane
    >>> rgb = np.zeros((64, 96, 3), np.uint8)
    >>> r = quorvane.quantize(rgb, 16, kernel="stucki")
    >>> r.palette.shape, r.indices.shape
    ((16, 3), (64, 96))
    >>> r.to_pil().save("out.png")                       # doctest: +SKIP

The palette and indices are those of the 8-bit BMP the command line
`quorvane -i IMAGE -o NAME --colors 16 --kernel stucki` writes for the same
pixels, byte for byte. Runs release the interpreter's lock: runs on several
threads proceed in parallel and give what they give one after another.
"""

from __future__ import annotations

import threading
from typing import Any, Callable, NamedTuple, Optional

import numpy as np

from . import _quorvane

__all__ = [
    "quantize",
    "remap",
    "shared_palette",
    "read_image",
    "Result",
    "Line",
    "Error",
    "SettingError",
    "ImageError",
    "SolverError",
    "Cancelled",
    "OutOfMemoryError",
    "__version__",
]

__version__ = _quorvane.version()


# ---- Exceptions -------------------------------------------------------------


class Error(Exception):
    """A failed run or setting. `message` is the command line's message for
    it, `status` the C library's status number."""

    def __init__(self, message: str, status: int = -1):
        super().__init__(message)
        self.message = message
        self.status = status


class SettingError(Error, ValueError):
    """An unknown option, a value it cannot take or a number out of range, or
    settings that make the working colour values non-finite."""


class ImageError(Error, ValueError):
    """An image the library cannot take: wrong type, shape or size."""


class SolverError(Error, RuntimeError):
    """The eigen solver did not converge on this image and these settings."""


class Cancelled(Error):
    """The progress callback returned a true value, which stops the run."""


class OutOfMemoryError(Error, MemoryError):
    """Memory ran out, or the image needs more than the machine has."""


# The C library's status numbers (quorvane.h, qv_status).
_GEOMETRY, _UNKNOWN, _BAD_VALUE, _RANGE = 2, 3, 4, 5
_SOLVER, _NON_FINITE, _NO_MEMORY, _CANCELLED = 6, 7, 8, 9
_ERROR_OF_STATUS = {
    _GEOMETRY: ImageError,
    _UNKNOWN: SettingError,
    _BAD_VALUE: SettingError,
    _RANGE: SettingError,
    _SOLVER: SolverError,
    _NON_FINITE: SettingError,
    _NO_MEMORY: OutOfMemoryError,
    _CANCELLED: Cancelled,
}


def _error(failure: Exception) -> Exception:
    status, message = failure.args
    if status == -2:  # a file that cannot be read or written
        return OSError(message)
    return _ERROR_OF_STATUS.get(status, Error if status >= 0 else ImageError)(message, status)


# ---- Results ----------------------------------------------------------------


class Line(NamedTuple):
    """A console line of a run: `stream` is "out" (the counts the command
    line prints on standard output) or "err" (time stamps and diagnostics);
    `text` ends with its newline."""

    stream: str
    text: str


class Result:
    """What a run gives: the palette, an index a pixel and the run's console
    lines. The quality figures are those --report prints, measured when
    first asked for against the image the run was given (which must not
    have changed since). A result with alpha is measured with input and
    result composited over black and over white (.psnr_black, .psnr_white,
    .ciede2000_black, .ciede2000_white) and by its .alpha_error; its .psnr
    and .ciede2000 are those over white, as the BMP output shows it. An
    opaque result has one pair of figures, over black and over white
    alike, and an .alpha_error of 0."""

    def __init__(self, raw: Any, source: np.ndarray, threads: int):
        self._raw = raw
        self._source = source
        self._threads = threads
        self._figures: Optional[tuple] = None
        self._lock = threading.Lock()
        #: (K, 3) uint8: entry k is (R, G, B); K is the number of colours asked for.
        #: (K, 4) with (R, G, B, A) when the image had pixels below alpha 255 and
        #: alpha was kept (no background given); fully transparent pixels then
        #: share the entry (0, 0, 0, 0).
        self.palette: np.ndarray = raw.palette()
        #: (H, W) palette indices: uint8 up to 256 colours, uint16 above.
        self.indices: np.ndarray = raw.indices()

    @property
    def lines(self) -> list[Line]:
        """The console lines of the run, in the order the command line prints them."""
        return [Line(s, t) for s, t in self._raw.lines()]

    def _measured(self) -> tuple:
        with self._lock:
            if self._figures is None:
                self._figures = _quorvane.measure(self._raw, self._source, self._threads)
                self._source = None
            return self._figures

    @property
    def psnr(self) -> float:
        """PSNR in dB of the result against the image as given (inf when equal), as --report
        prints it; with alpha, over white."""
        return self._measured()[0]

    @property
    def ciede2000(self) -> float:
        """Mean CIEDE2000 of the result against the image as given, as --report prints it;
        with alpha, over white."""
        return self._measured()[1]

    @property
    def colors_used(self) -> int:
        """The number of distinct colours the result's pixels take (with alpha, every fully
        transparent one counted once), as --report prints it."""
        return self._measured()[2]

    @property
    def psnr_black(self) -> float:
        """PSNR in dB with input and result composited over black, as --report prints it."""
        return self._measured()[3]

    @property
    def ciede2000_black(self) -> float:
        """Mean CIEDE2000 with input and result composited over black, as --report prints it."""
        return self._measured()[4]

    @property
    def psnr_white(self) -> float:
        """PSNR in dB with input and result composited over white, as --report prints it."""
        return self._measured()[5]

    @property
    def ciede2000_white(self) -> float:
        """Mean CIEDE2000 with input and result composited over white, as --report prints it."""
        return self._measured()[6]

    @property
    def alpha_error(self) -> float:
        """Mean absolute difference of alpha (0..255) between the image and the result, as
        --report prints it; 0 for an opaque result."""
        return self._measured()[7]

    def to_rgb(self) -> np.ndarray:
        """The result as an (H, W, 3) uint8 array, (H, W, 4) with alpha: every pixel its palette entry."""
        return self.palette[self.indices]

    def to_pil(self):
        """The result as a Pillow image: mode "P" with its palette (and the
        entries' alpha) up to 256 colours, ready for ``save("x.png")``; an
        "RGB" (or "RGBA") image above."""
        from PIL import Image

        alpha = self.palette.shape[1] == 4
        if self.palette.shape[0] > 256:
            return Image.fromarray(self.to_rgb(), "RGBA" if alpha else "RGB")
        image = Image.fromarray(self.indices, "P")
        image.putpalette(self.palette.tobytes(), "RGBA" if alpha else "RGB")
        return image

    def encode(self, format: str = "png") -> bytes:
        """The bytes of the file the command line writes for this result:
        format "png" (a palette PNG, RGB above 256 colours) or "bmp" (8-bit,
        24-bit above 256 colours)."""
        if format not in ("png", "bmp"):
            raise ValueError(f"quorvane: format {format!r} is neither 'png' nor 'bmp'")
        try:
            return _quorvane.encode(self._raw, format == "png", self._threads)
        except _quorvane._Failure as failure:
            raise _error(failure) from None

    def save(self, path, format: Optional[str] = None) -> None:
        """Writes encode(format) to path; the format follows a name ending in
        .png or .bmp (any case) when not given."""
        if format is None:
            suffix = str(path).lower().rsplit(".", 1)[-1]
            if suffix not in ("png", "bmp"):
                raise ValueError(f"quorvane: cannot tell the format of {str(path)!r}: give format='png' or 'bmp'")
            format = suffix
        data = self.encode(format)
        with open(path, "wb") as f:
            f.write(data)

    def __repr__(self) -> str:
        h, w = self.indices.shape
        return f"<quorvane.Result {w}x{h}, {self.palette.shape[0]} colours>"


# ---- Options ----------------------------------------------------------------

# Python's True and False for an option whose English spelling takes a value.
_TRUE_SPELLING = {"smooth": ("-lpfon", "1"), "exact_colors": ("--exact-colors", "1")}
_FALSE_SPELLING = {"exact_colors": ("--exact-colors", "0")}


def _value_text(name: str, value: Any) -> str:
    if isinstance(value, (bool, np.bool_)):
        return "1" if value else "0"
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, (float, np.floating)):
        return repr(float(value))  # the shortest text that reads back to the same number
    if isinstance(value, str):
        return value
    raise SettingError(f"quorvane: option '{name}' takes a number or a name, not {type(value).__name__}")


def _keyword_setting(key: str, value: Any) -> tuple[str, Optional[str]]:
    name = key.replace("_", "-")
    if isinstance(value, (bool, np.bool_)):
        if value:
            return _TRUE_SPELLING.get(key, ("--" + name, None))
        return _FALSE_SPELLING.get(key, ("--no-" + name, None))
    return ("--" + name, _value_text("--" + name, value))


def _settings(colors, preset, keywords: dict, spelled: Optional[dict]) -> list:
    """The settings in the order the command line would read them: the
    preset, the colours, the keyword options, then the dict of spellings;
    a later one wins."""
    pairs = []
    if preset is not None:
        pairs.append(("--preset", str(preset)))
    if colors is not None:
        pairs.append(("--colors", _value_text("--colors", colors)))
    for key, value in keywords.items():
        pairs.append(_keyword_setting(key, value))
    for name, value in (spelled or {}).items():
        pairs.append((name, None if value is None else _value_text(name, value)))
    return pairs


def _background(value, keep_alpha: bool = False) -> list[int]:
    """The background's R, G, B; [] (alpha kept) when none is given and
    keep_alpha, else white."""
    if value is None:
        return [] if keep_alpha else [255, 255, 255]
    if isinstance(value, str):
        text = value[1:] if value.startswith("#") else value
        if len(text) == 6 and all(c in "0123456789abcdefABCDEF" for c in text):
            return [int(text[i : i + 2], 16) for i in (0, 2, 4)]
    elif len(value) == 3 and all(isinstance(c, (int, np.integer)) and 0 <= c <= 255 for c in value):
        return [int(c) for c in value]
    raise SettingError(f"quorvane: invalid --background value: {value!r} (expected RRGGBB)")


def _pixels(image) -> np.ndarray:
    """An (H, W, 3|4) uint8 array of the image, a Pillow image converted as
    Pillow converts it: to RGBA when it has transparency, else to RGB."""
    if isinstance(image, np.ndarray):
        a = image
    elif hasattr(image, "getbands") and hasattr(image, "convert"):
        has_alpha = "A" in image.getbands() or "a" in image.getbands() or "transparency" in image.info
        wanted = "RGBA" if has_alpha else "RGB"
        a = np.asarray(image if image.mode == wanted else image.convert(wanted))
    else:
        raise ImageError(
            f"quorvane: an image must be a numpy array or a PIL image, not {type(image).__name__}"
        )
    if a.dtype != np.uint8:
        raise ImageError(f"quorvane: an image must be an array of uint8, not {a.dtype}")
    if a.ndim != 3 or a.shape[2] not in (3, 4):
        raise ImageError(
            f"quorvane: an image must have the shape (height, width, 3) or (height, width, 4), not {a.shape}"
        )
    return a


def _threads_of(pairs: list) -> int:
    threads = 0
    for name, value in pairs:
        if name.lstrip("-") == "threads" and value is not None:
            threads = int(value)
    return threads


def read_image(path, *, background=None) -> np.ndarray:
    """The pixels of a BMP, PNG or JPEG file as the command line decodes them
    (recognised by content), as an (H, W, 3) uint8 array, or (H, W, 4) when
    some pixel is below alpha 255; with `background` ("RRGGBB") given,
    transparent pixels are composited over it and the array has 3 channels.
    Raises OSError when the file cannot be read, ImageError when it is no
    image quorvane reads."""
    try:
        return _quorvane.read_image(str(path), _background(background, keep_alpha=True))
    except _quorvane._Failure as failure:
        raise _error(failure) from None


ProgressCallback = Callable[[str, int, int], Any]


def quantize(image, colors: Optional[int] = 256, *, preset: Optional[str] = None, **options) -> Result:
    """Reduces an image to a palette of at most `colors` colours.

    image
        A numpy array of uint8, shape (H, W, 3) or (H, W, 4), with any strides
        (a view such as ``a[::2, ::3]`` needs no copy by the caller), or a PIL image of
        any mode (converted to RGB, or to RGBA when it has transparency).
        Alpha is kept, as the command line keeps it for a PNG output: the
        palette then has an alpha column. With `background` given, pixels are
        composited over it first, as --background does (and as the command
        line does for a BMP output, over white).

    colors
        2..32767, default 256: number of colours in the palette; None leaves
        it to `preset` and `options` (whose default is 256 too).

    preset
        "best", "best-flat" or "fast": a tuned set of options; the other
        options override it.

    Options are the command line's English options with underscores
    (``edge_threshold=24`` is ``--edge-threshold 24``), with Python values:
    numbers, names (``kernel="stucki"``) and True/False for switches. The
    command line's spellings are taken too, as a dict:
    ``options={"-irosuu": "16", "--kernel": "stucki"}``, read after the
    keyword options. A later setting wins.

    Colours and palette:
      kmeans=True|False          refine the palette by k-means iterations (default off)
      exact_colors=True|False    an image with no more colours than asked keeps them
                                 all, without a cut (default off; the presets set it)
      keep_area=PERCENT          0..100, default 0: a colour covering at least PERCENT%
                                 of the pixels gets a palette entry of its own where
                                 that costs the rest little, or where it lies in flat
                                 areas no entry shows within CIEDE2000 1.0 (the
                                 presets use 0.5)
      alpha_weight=X             default 0.5: for an image kept with alpha, weight of
                                 alpha beside the colour seen
    Working space:
      space=NAME                 rgb, lab, luv, yuv, gcs, yuv-scurve, rgb-scurve,
                                 rgb-knee, yuv-knee, yuv-mixed (0..9), default yuv:
                                 colour space in which distances are measured;
                                 lab and luv also set gamma_y=1 unless it is given
      weight_g=X                 default 7.5: weight of the first axis (G, Y, a*, u*)
      weight_b=X                 default 3.0: weight of the second axis (B, U, b*, v*)
      weight_r=X                 default 4.0: weight of the third axis (R, V, L*)
      rotate=DEG                 0..90, default 5.0: turn the second and third axes
                                 about the first (not in gcs, yuv-mixed)
      gamma_r=X, gamma_g=X, gamma_b=X
                                 default 1.1: gamma of red, green, blue; above 1
                                 bright values are told apart more finely
      gamma_y=X                  default 1.1: gamma of the first axis; 1 in lab, luv
      tone=X                     default 0.001: coefficient of the S-shaped tone
                                 curve of yuv-scurve and rgb-scurve
    Edges:
      edges=MODE                 diff, diff-each, diff-flags, sobel, likeness,
                                 sobel-sum, diff-sum, none (0..7), default diff-sum:
                                 how edge pixels are found; they do not steer the palette
      edge_threshold=N           0..255, default 20: gradient from which a pixel is
                                 an edge; 512 finds none
      edge_gain=X                default 1.0: with edges="likeness", multiplies edge
                                 magnitudes; 0 turns likeness off
      edge_power=X               default 1.0: with edges="likeness", above 1 large
                                 edges count less in the box choice
    Cut:
      cut=METHOD                 otsu, median, mean, otsu-real, scatter (0..4),
                                 default scatter: where a box is cut along its axis
      select=RULE                distance-count, distance-sum, variance-count,
                                 variance, extent, extent-count (0..5), default
                                 distance-sum: which box is cut next
      distance_power=X           default 2.0: power of a pixel's distance from its
                                 box mean
    Diffusion:
      diffusion=MODE             none, rgb, working (0..2), default working: how
                                 pixels take palette colours
      kernel=KERNEL              floyd-steinberg, sierra-lite, stucki, jarvis (0..3),
                                 default floyd-steinberg: error diffusion kernel
      strength=X                 0..1, default 0.75: share of each pixel's error
                                 passed on (0.57 leaves fewer specks)
      alpha_diffusion=MODE       same, none, rgb, working (-1..2), default same (as
                                 diffusion): how the pixels of an image kept with
                                 alpha take palette colours (the presets use working
                                 space distance)
    Filters:
      smooth=K                   0.5 (strong)..1 (none), default 0.8: low-pass
                                 filter with centre weight K; smooth=False turns
                                 the filter off, smooth=True on
      dark_clamp=N               0..255, default 0: raise every channel value below N to N
    Run:
      threads=N                  0..1024, default 0 (one per core); every result is
                                 the same for any number
      background="RRGGBB"        default "FFFFFF" (or a tuple of three 0..255): the
                                 colour under transparent pixels
      progress=callable          called as progress(stage, done, total) with stage
                                 "prepare" (the steps before the cut, done of 3,
                                 repeated within a step), "cut", "kmeans" or
                                 "diffusion", on the calling thread, often enough
                                 that a stop is seen within a fraction of a
                                 second; a true return value stops the run
                                 (quorvane.Cancelled), an exception stops it and is
                                 raised again

    Returns a Result with .palette, .indices, .lines, .psnr, .ciede2000
    (with alpha also .psnr_black, .psnr_white, .ciede2000_black,
    .ciede2000_white, .alpha_error), .to_pil(). Raises SettingError or ImageError (both ValueError) for bad
    options and images, OutOfMemoryError (a MemoryError) when memory is
    short, SolverError when the eigen solver does not converge; Ctrl-C stops
    the run and raises KeyboardInterrupt. Nothing is printed.
    """
    pairs, background, progress = _prepare(colors, preset, options, keep_alpha=True)
    pixels = _pixels(image)
    try:
        raw, source = _quorvane.run(pairs, pixels, background, progress)
    except _quorvane._Failure as failure:
        raise _error(failure) from None
    return Result(raw, source, _threads_of(pairs))


def _prepare(colors, preset, options: dict, keep_alpha: bool = False):
    """(settings, background, progress) of a call's options."""
    spelled = options.pop("options", None)
    progress = options.pop("progress", None)
    background = _background(options.pop("background", None), keep_alpha)
    if spelled is not None and not isinstance(spelled, dict):
        raise SettingError("quorvane: options= takes a dict of option spellings and values")
    if progress is not None and not callable(progress):
        raise SettingError("quorvane: progress= takes a callable")
    return _settings(colors, preset, options, spelled), background, progress


def _palette(palette) -> np.ndarray:
    p = np.asarray(palette)
    if p.ndim != 2 or p.shape[1] != 3 or not 1 <= p.shape[0] <= 32767:
        raise ImageError(f"quorvane: a palette must have the shape (colours, 3) with 1..32767 colours, not {p.shape}")
    if p.dtype != np.uint8:
        if p.dtype.kind not in "iu" or p.min() < 0 or p.max() > 255:
            raise ImageError("quorvane: palette entries must be whole numbers 0..255")
        p = p.astype(np.uint8)
    return np.ascontiguousarray(p)


def remap(image, palette, *, preset: Optional[str] = None, **options) -> Result:
    """Maps an image to a given palette, in its order: index k of the result
    is entry k, and the result's palette is `palette` byte for byte. No
    palette is searched (no cut, no k-means); the filters, working space,
    mapping and diffusion options apply as in quantize, which describes
    `image` and the options. This is the command line's --palette.

    palette
        (K, 3) of R, G, B values 0..255, 1 <= K <= 32767: a numpy array, a
        list of triples or another Result's .palette.
    """
    pairs, background, progress = _prepare(None, preset, options)
    pixels = _pixels(image)
    entries = _palette(palette)
    try:
        raw, source = _quorvane.run(pairs, pixels, background, progress, entries)
    except _quorvane._Failure as failure:
        raise _error(failure) from None
    return Result(raw, source, _threads_of(pairs))


def shared_palette(images, colors: Optional[int] = 256, *, preset: Optional[str] = None, **options) -> list:
    """Finds one palette of `colors` colours for several images together and
    maps each to it, as the command line's --shared-palette: edges are found
    image by image, the cut works on the pixels of every image in the order
    given. Returns one Result an image, all with the same palette. `images`
    is a sequence of what quantize takes, which describes the options; at
    most 2^31 - 1 pixels together. With one image the result is quantize's.
    """
    pairs, background, progress = _prepare(colors, preset, options)
    arrays = [_pixels(image) for image in images]
    if not arrays:
        raise ImageError("quorvane: shared_palette needs at least one image")
    try:
        runs = _quorvane.run_shared(pairs, arrays, background, progress)
    except _quorvane._Failure as failure:
        raise _error(failure) from None
    threads = _threads_of(pairs)
    return [Result(raw, source, threads) for raw, source in runs]
