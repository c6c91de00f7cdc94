"""The module as Python code uses it: inputs of every layout and mode,
errors, threads, progress and Ctrl-C, Pillow output and the type stubs."""

import os
import pathlib
import re
import signal
import subprocess
import threading

import numpy as np
import pytest
from PIL import Image

import quorvane
from conftest import noise_image, tiny_image


def same(a, b):
    np.testing.assert_array_equal(a.palette, b.palette)
    np.testing.assert_array_equal(a.indices, b.indices)


# ---- Inputs -------------------------------------------------------------------

BIG = noise_image(40, 57, seed=3)
VIEWS = {
    "every other row and third column": lambda a: a[::2, ::3],
    "rows and columns reversed": lambda a: a[::-1, ::-1],
    "Fortran order": np.asfortranarray,
    "channels reversed twice": lambda a: a[..., ::-1][..., ::-1],
    "RGB of an RGBX array": lambda a: np.concatenate([a, a[..., :1]], 2)[..., :3],
    "rows of a wider array": lambda a: np.concatenate([a, a], 1)[:, : a.shape[1]],
    "one row": lambda a: a[7:8],
    "one column": lambda a: a[:, 5:6],
}


@pytest.mark.parametrize("view", VIEWS.values(), ids=VIEWS.keys())
def test_any_layout_gives_what_its_contiguous_copy_gives(view):
    image = view(BIG)
    same(quorvane.quantize(image, 5), quorvane.quantize(np.ascontiguousarray(image), 5))


def test_pixels_whose_rows_are_packed_are_read_where_they_lie():
    for image in (BIG, VIEWS["rows of a wider array"](BIG), BIG[3:20]):
        assert np.shares_memory(quorvane.quantize(image, 4)._source, image)


MODES = ["RGB", "L", "1", "P", "CMYK", "YCbCr", "I;16", "RGBA", "LA", "PA"]


@pytest.mark.parametrize("mode", MODES)
def test_pil_images_of_any_mode_are_converted_as_pillow_converts_them(mode):
    rgba = np.dstack([BIG, (np.arange(40 * 57).reshape(40, 57) * 7 % 256).astype(np.uint8)])
    source = Image.fromarray(rgba, "RGBA")
    image = source.convert(mode) if mode != "I;16" else source.convert("L").convert("I;16")
    wanted = "RGBA" if mode in ("RGBA", "LA", "PA") else "RGB"
    same(quorvane.quantize(image, 6), quorvane.quantize(np.asarray(image.convert(wanted)), 6))


def test_palette_image_with_transparency_keeps_it_or_is_composited():
    p = Image.fromarray(tiny_image()).convert("P", palette=Image.Palette.ADAPTIVE, colors=8)
    p.info["transparency"] = 0
    same(quorvane.quantize(p, 3), quorvane.quantize(np.asarray(p.convert("RGBA")), 3))
    assert quorvane.quantize(p, 3).palette.shape == (3, 4)
    assert len(np.unique(quorvane.quantize(p, 3, background="000000").to_rgb().reshape(-1, 3), axis=0)) <= 3


def test_to_pil_gives_back_palette_and_indices(tmp_path):
    rgba = np.dstack([BIG, (BIG[..., 1] // 64 * 85).astype(np.uint8)])
    for colors, image in ((3, BIG), (256, BIG), (257, BIG), (5, rgba), (300, rgba)):
        r = quorvane.quantize(image, colors, diffusion="none")
        r.to_pil().save(tmp_path / "x.png")
        back = Image.open(tmp_path / "x.png")
        if colors <= 256:
            assert back.mode == "P"
            np.testing.assert_array_equal(np.asarray(back), r.indices)
            pal = np.frombuffer(bytes(back.getpalette()), np.uint8).reshape(-1, 3)
            np.testing.assert_array_equal(pal[: len(r.palette)], r.palette[:, :3])
        seen = np.asarray(back.convert("RGBA" if image is rgba else "RGB"))
        np.testing.assert_array_equal(seen, r.to_rgb())


# ---- Options and errors -------------------------------------------------------


def test_english_names_numbers_and_original_spellings_agree():
    by_name = quorvane.quantize(BIG, 9, kernel="sierra-lite", space="rgb", kmeans=True, strength=0.5)
    by_number = quorvane.quantize(BIG, 9, kernel=1, space=0, kmeans=True, strength=np.float32(0.5))
    spelled = quorvane.quantize(BIG, None, options={"-irosuu": 9, "-dither": "1", "-cs": 0, "-kmon": 1,
                                                    "--strength": "0.5"})
    same(by_name, by_number)
    same(by_name, spelled)
    # Later settings win: the dict comes after the keywords, keywords after colors and the preset.
    same(quorvane.quantize(BIG, 30, kernel="stucki", options={"--colors": 9, "-dither": 1},
                           space="rgb", kmeans=True, strength=0.5), by_name)
    same(quorvane.quantize(BIG, 9, preset="fast", kmeans=False, options={"-kmon": "1"}),
         quorvane.quantize(BIG, 9, preset="best"))


ERRORS = [
    # (call, exception, message pattern)
    (dict(colours=16), quorvane.SettingError, r"unrecognised option '--colours' \(did you mean --colors\?\)"),
    (dict(colors=1), quorvane.SettingError, r"--colors 1 is out of range \(allowed 2\.\.32767\)"),
    (dict(kernel="zigzag"), quorvane.SettingError, r"--kernel 'zigzag' is not a whole number"),
    (dict(strength="much"), quorvane.SettingError, r"--strength 'much' is not a finite number"),
    (dict(kmeans=None), quorvane.SettingError, r"takes a number or a name"),
    (dict(quiet=True), quorvane.SettingError, r"'--quiet' is for the command line only"),
    (dict(options={"-o": "x"}), quorvane.SettingError, r"'-o' is for the command line only"),
    (dict(options={"-irosuu": None}), quorvane.SettingError, r"needs a value"),
    (dict(space="lab", gamma_y=1.15), quorvane.SettingError, r"not numbers"),
    (dict(background="white"), quorvane.SettingError, r"--background"),
    (dict(image=BIG.astype(np.float32)), quorvane.ImageError, r"uint8, not float32"),
    (dict(image=BIG[..., 0]), quorvane.ImageError, r"shape \(height, width, 3\)"),
    (dict(image=BIG[..., :2]), quorvane.ImageError, r"shape"),
    (dict(image=BIG[:0]), quorvane.ImageError, r"width and height must be at least 1"),
    (dict(image=BIG.tolist()), quorvane.ImageError, r"numpy array or a PIL image, not list"),
]


@pytest.mark.parametrize("call,error,pattern", ERRORS, ids=[str(e[0])[:40] for e in ERRORS])
def test_bad_settings_and_images_raise_value_errors_with_the_command_lines_message(call, error, pattern):
    call = dict(call)
    image = call.pop("image", BIG)
    with pytest.raises(error, match=pattern) as caught:
        quorvane.quantize(image, **call)
    assert isinstance(caught.value, ValueError)
    assert caught.value.message.startswith("quorvane: ")


def test_files_that_cannot_be_read(tmp_path):
    with pytest.raises(OSError, match="cannot read .*No such file"):
        quorvane.read_image(tmp_path / "none.png")
    (tmp_path / "text.png").write_text("not an image")
    with pytest.raises(quorvane.ImageError):
        quorvane.read_image(tmp_path / "text.png")
    with pytest.raises(ValueError, match="cannot tell the format"):
        quorvane.quantize(BIG, 4).save(tmp_path / "x.gif")


# The image as given, a copy the module makes of a view, and one composited
# over a background: every run the machine cannot hold is the library's
# refusal, made before any copy could fail.
@pytest.mark.parametrize("image,options", [("a[..., :3].copy()", ""), ("a[..., :3]", ""),
                                           ("a[:, ::2, :3]", ""), ("a", "background='102030'")])
def test_memory_shortage_raises_the_librarys_memory_error(image, options):
    # A child whose address space is too small for the run of a large image,
    # and for a copy of it.
    script = (
        "import os, resource, numpy as np, quorvane\n"
        "a = np.zeros((4000, 6000, 4), np.uint8)\n"
        "a[::7] = 200\n"
        f"image = {image}\n"
        "used = int(open('/proc/self/statm').read().split()[0]) * os.sysconf('SC_PAGE_SIZE')\n"
        "resource.setrlimit(resource.RLIMIT_AS, (used + (24 << 20), resource.RLIM_INFINITY))\n"
        "try:\n"
        f"    quorvane.quantize(image, 256, threads=1, {options})\n"
        "except MemoryError as e:\n"
        "    print(type(e).__name__, e)\n"
    )
    done = subprocess.run([os.sys.executable, "-c", script], capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(os.sys.path)})
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("OutOfMemoryError quorvane: out of memory (the image needs about"), \
        done.stdout + done.stderr


# ---- Threads, progress, Ctrl-C ------------------------------------------------


def test_eight_threads_at_once_give_what_one_after_another_gives():
    jobs = [(noise_image(120 + 9 * i, 90, seed=i), dict(colors=6 + 5 * i, kmeans=i % 2 == 0,
                                                         kernel=i % 4, threads=i % 3))
            for i in range(8)]
    alone = [quorvane.quantize(image, **options) for image, options in jobs]
    together = [None] * len(jobs)
    start = threading.Barrier(len(jobs))

    def work(i):
        start.wait()
        together[i] = quorvane.quantize(jobs[i][0], **jobs[i][1])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, together):
        same(a, b)


def test_progress_reports_every_stage_in_order_on_the_calling_thread():
    seen = []
    caller = threading.get_ident()

    def progress(stage, done, total):
        assert threading.get_ident() == caller
        seen.append((stage, done, total))

    image = noise_image(64, 80, seed=5)
    same(quorvane.quantize(image, 12, kmeans=True, progress=progress), quorvane.quantize(image, 12, kmeans=True))
    stages = [s for s, _, _ in seen]
    order = ["prepare", "cut", "kmeans", "diffusion"]
    assert stages == sorted(stages, key=order.index)
    assert set(stages) == set(order)
    assert seen[0] == ("prepare", 0, 3)
    assert seen[-1] == ("diffusion", 64, 64)
    assert all(0 <= d <= t for _, d, t in seen)


def test_a_progress_callback_stops_the_run():
    with pytest.raises(quorvane.Cancelled, match="stopped by its progress callback"):
        quorvane.quantize(BIG, 8, progress=lambda stage, done, total: stage == "diffusion")

    def fails(stage, done, total):
        raise LookupError("from the callback")

    with pytest.raises(LookupError, match="from the callback"):
        quorvane.quantize(BIG, 8, progress=fails)


def test_ctrl_c_stops_a_long_run():
    # A run of many seconds, interrupted once it has begun to cut; it must end
    # through KeyboardInterrupt long before its diffusion has finished.
    image = noise_image(1500, 1500, seed=9)
    seen = []
    started = threading.Event()

    def progress(stage, done, total):
        seen.append((stage, done, total))
        started.set()

    timer = threading.Thread(target=lambda: started.wait(60) and os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        quorvane.quantize(image, 4096, kmeans=True, threads=2, progress=progress)
    timer.join()
    assert ("diffusion", 1500, 1500) not in seen


def test_a_stop_at_the_first_report_ends_the_run_before_the_cut():
    seen = []

    def progress(stage, done, total):
        seen.append(stage)
        return True

    with pytest.raises(quorvane.Cancelled):
        quorvane.quantize(noise_image(1500, 1500, seed=3), 4096, kmeans=True, progress=progress)
    assert seen[0] == "prepare" and "cut" not in seen


# ---- Help and stubs -----------------------------------------------------------


def test_every_option_of_the_library_is_a_documented_and_typed_keyword(binary):
    help_text = subprocess.run([binary, "--help"], capture_output=True, text=True).stdout
    stubs = (pathlib.Path(quorvane.__file__).parent / "__init__.pyi").read_text()
    doc = quorvane.quantize.__doc__
    english = sorted(set(re.findall(r"^  --([a-z][a-z0-9-]*)", help_text, re.M)))
    checked = 0
    for name in english:
        try:
            quorvane._quorvane.check_settings([("--" + name, None)])
        except quorvane._quorvane._Failure as failure:
            if "command line only" in failure.args[1] or "unrecognised" in failure.args[1]:
                continue
        keyword = name.replace("-", "_")
        if name.startswith("no-"):
            keyword = name[3:].replace("-", "_")
        assert re.search(rf"^    {keyword}: ", stubs, re.M), f"{keyword} missing from the stubs"
        assert re.search(rf"^ +({keyword}\n|{keyword}=|.*, {keyword}=)", doc, re.M), f"{keyword} missing from quantize's docstring"
        checked += 1
    assert checked >= 20


def test_remap_and_shared_palette_take_what_quantize_takes_and_refuse_bad_palettes():
    r = quorvane.quantize(BIG, 6)
    same(quorvane.remap(VIEWS["every other row and third column"](BIG), r.palette),
         quorvane.remap(np.ascontiguousarray(BIG[::2, ::3]), r.palette))
    same(quorvane.shared_palette([Image.fromarray(BIG)], 6)[0], r)
    for palette, pattern in [([[1, 2]], "shape"), ([[0, 0, 256]], "0..255"), (np.zeros((0, 3)), "shape"),
                             ([[0.5, 0, 0]], "whole numbers")]:
        with pytest.raises(quorvane.ImageError, match=pattern):
            quorvane.remap(BIG, palette)
    with pytest.raises(quorvane.SettingError, match="unrecognised"):
        quorvane.shared_palette([BIG, BIG], 4, colours=3)
    with pytest.raises(quorvane.ImageError, match="at least one image"):
        quorvane.shared_palette([], 4)
    seen = []
    quorvane.remap(BIG, r.palette, progress=lambda *report: seen.append(report))
    assert seen[-1] == ("diffusion", 40, 40)
    with pytest.raises(quorvane.Cancelled):
        quorvane.shared_palette([BIG, BIG], 4, progress=lambda *report: True)


def test_the_modules_own_example_runs():
    import doctest

    assert doctest.testmod(quorvane).failed == 0
