"""quantize gives, for the same pixels and options, the palette, indices,
console lines and files of the command line, byte for byte."""

import re

import numpy as np
import pytest
from PIL import Image

import quorvane
from conftest import SAMPLES, read_bmp, run_cli

# (keyword options, the same on the command line), one row an option family.
# The command-line side is written out by hand, not derived from the keywords.
FAMILIES = [
    ({}, []),
    ({"colors": 2}, ["--colors", "2"]),
    ({"colors": 16, "diffusion": "none"}, ["-irosuu", "16", "-edon", "0"]),
    ({"colors": 300}, ["--colors", "300"]),
    ({"kernel": "stucki", "strength": 0.57}, ["--kernel", "stucki", "--strength", "0.57"]),
    ({"kernel": "jarvis", "diffusion": "rgb"}, ["-dither", "3", "-edon", "1"]),
    ({"colors": 32, "kmeans": True}, ["--colors", "32", "--kmeans"]),
    ({"space": "lab"}, ["--space", "lab"]),
    ({"space": "rgb", "weight_g": 1, "weight_b": 1, "weight_r": 1, "rotate": 0},
     ["-cs", "0", "-g", "1", "-b", "1", "-r", "1", "-t", "0"]),
    ({"space": "yuv-scurve", "tone": 0.1, "gamma_y": 1.5}, ["-cs", "5", "-a", "0.1", "-ygamma", "1.5"]),
    ({"gamma_r": 0.8, "gamma_g": 1.5, "gamma_b": 2.2}, ["-rgamma", "0.8", "-gamma", "1.5", "-bgamma", "2.2"]),
    ({"edges": "sobel", "edge_threshold": 40}, ["--edges", "sobel", "--edge-threshold", "40"]),
    ({"edges": "likeness", "edge_gain": 1.5, "edge_power": 2.0}, ["-edge", "4", "-bai", "1.5", "-pw2", "2"]),
    ({"cut": "otsu", "select": "variance"}, ["--cut", "otsu", "--select", "variance"]),
    ({"cut": "median", "select": "extent-count", "distance_power": 1}, ["-omh", "1", "-bun", "5", "-pw", "1"]),
    ({"smooth": 0.6, "dark_clamp": 20}, ["--smooth", "0.6", "--dark-clamp", "20"]),
    ({"smooth": False}, ["--no-smooth"]),
    ({"colors": 64, "preset": "best"}, ["--preset", "best", "--colors", "64"]),
    ({"colors": 8, "preset": "best-flat"}, ["--preset", "best-flat", "--colors", "8"]),
    ({"options": {"-irosuu": "12", "-dither": "1"}, "threads": 3}, ["-irosuu", "12", "-dither", "1"]),
]

TIME = re.compile(r"(Time: ).*")


# Every family on the small sample; the defaults, 24-bit output and k-means
# on the photograph too.
CASES = [("sample.bmp", *row) for row in FAMILIES] + [("photo512.bmp", *FAMILIES[i]) for i in (0, 3, 6)]


@pytest.mark.parametrize("sample,keywords,cli", CASES,
                         ids=[f"{s}: {' '.join(c) or 'defaults'}" for s, _, c in CASES])
def test_quantize_is_the_command_line(binary, tmp_path, sample, keywords, cli):
    out = tmp_path / "out"
    stdout, stderr = run_cli(binary, ["-i", str(SAMPLES / sample), "-o", str(out), *cli])
    palette, indices = read_bmp((tmp_path / "out.bmp").read_bytes())

    r = quorvane.quantize(quorvane.read_image(SAMPLES / sample), **keywords)
    if palette is None:  # 24-bit: the pixels are palette colours
        np.testing.assert_array_equal(r.to_rgb(), indices)
        assert r.indices.dtype == np.uint16
    else:
        assert r.indices.dtype == np.uint8
        k = len(r.palette)  # the file's table has 256 entries, those beyond K zero
        np.testing.assert_array_equal(r.palette, palette[:k])
        assert not palette[k:].any()
        np.testing.assert_array_equal(r.indices, indices)
    assert "".join(t for s, t in r.lines if s == "out") == stdout
    assert TIME.sub(r"\1", "".join(t for s, t in r.lines if s == "err")) == TIME.sub(r"\1", stderr)
    assert r.encode("bmp") == (tmp_path / "out.bmp").read_bytes()


@pytest.mark.parametrize("colors", [7, 256, 600])
def test_png_files_and_report_figures_are_the_command_lines(binary, tmp_path, colors):
    out = tmp_path / "out.png"
    _, stderr = run_cli(binary, ["-i", str(SAMPLES / "sample.bmp"), "-o", str(out),
                                 "--colors", str(colors), "--report", "-q"])
    r = quorvane.quantize(quorvane.read_image(SAMPLES / "sample.bmp"), colors)
    assert r.encode("png") == out.read_bytes()
    r.save(tmp_path / "again.PNG")
    assert (tmp_path / "again.PNG").read_bytes() == out.read_bytes()
    figures = f"quorvane: PSNR {r.psnr:.2f} dB, mean CIEDE2000 {r.ciede2000:.3f}, {r.colors_used} colours, "
    assert stderr.startswith(figures), stderr
    assert (r.psnr_black, r.ciede2000_black, r.alpha_error) == (r.psnr, r.ciede2000, 0)
    assert (r.psnr_white, r.ciede2000_white) == (r.psnr, r.ciede2000)


def _alpha_steps():
    rgba = np.zeros((9, 14, 4), np.uint8)
    rgba[..., :3] = np.arange(9 * 14 * 3, dtype=np.uint32).reshape(9, 14, 3) * 37 % 256
    rgba[..., 3] = np.array([0, 1, 127, 128, 254, 255, 60], np.uint8)[np.arange(9 * 14) % 7].reshape(9, 14)
    return rgba


def _alpha_photo():
    rgba = np.dstack([quorvane.read_image(SAMPLES / "photo512.bmp")[:200, :300], np.zeros((200, 300), np.uint8)])
    rgba[..., 3] = np.minimum(np.arange(300) * 2, 255)  # transparent, translucent and opaque columns
    return rgba


@pytest.mark.parametrize("image,colors", [(_alpha_steps, 6), (_alpha_photo, 2), (_alpha_photo, 64)])
def test_alpha_figures_are_the_report_lines(binary, tmp_path, image, colors):
    rgba = image()
    Image.fromarray(rgba, "RGBA").save(tmp_path / "in.png")
    _, stderr = run_cli(binary, ["-i", str(tmp_path / "in.png"), "-o", str(tmp_path / "out.png"),
                                 "--colors", str(colors), "--report", "-q"])
    r = quorvane.quantize(rgba, colors)
    n = r.colors_used
    line = (f"quorvane: over black PSNR {r.psnr_black:.2f} dB, mean CIEDE2000 {r.ciede2000_black:.3f}; "
            f"over white PSNR {r.psnr_white:.2f} dB, mean CIEDE2000 {r.ciede2000_white:.3f}; "
            f"mean alpha error {r.alpha_error:.3f}, {n} colour{'' if n == 1 else 's'}, ")
    assert stderr.startswith(line), stderr
    assert (r.psnr, r.ciede2000) == (r.psnr_white, r.ciede2000_white)
    assert r.psnr_black != r.psnr_white and r.alpha_error > 0


def test_alpha_is_kept_or_composited_as_the_command_line_does(binary, tmp_path):
    rgba = np.zeros((9, 14, 4), np.uint8)
    rgba[..., :3] = np.arange(9 * 14 * 3, dtype=np.uint32).reshape(9, 14, 3) * 37 % 256
    rgba[..., 3] = np.array([0, 1, 127, 128, 254, 255, 60], np.uint8)[np.arange(9 * 14) % 7].reshape(9, 14)
    Image.fromarray(rgba, "RGBA").save(tmp_path / "in.png")
    np.testing.assert_array_equal(quorvane.read_image(tmp_path / "in.png"), rgba)

    # A PNG output keeps alpha.
    run_cli(binary, ["-i", str(tmp_path / "in.png"), "-o", str(tmp_path / "kept.png"), "--colors", "6", "-q"])
    for given in (rgba, Image.open(tmp_path / "in.png")):
        r = quorvane.quantize(given, 6)
        assert r.palette.shape == (6, 4)
        assert r.encode("png") == (tmp_path / "kept.png").read_bytes()
    assert tuple(r.palette[r.indices[0, 0]]) == (0, 0, 0, 0)  # alpha 0 takes the transparent entry

    # A BMP output, or --background, composites.
    for background, flag in [("FFFFFF", []), ("1A2B3C", ["--background", "1A2B3C"])]:
        run_cli(binary, ["-i", str(tmp_path / "in.png"), "-o", str(tmp_path / "out"), "--colors", "6",
                         "-q", *flag])
        palette, indices = read_bmp((tmp_path / "out.bmp").read_bytes())
        for given in (rgba, Image.open(tmp_path / "in.png")):
            r = quorvane.quantize(given, 6, background=background)
            np.testing.assert_array_equal(r.palette, palette[:6])
            np.testing.assert_array_equal(r.indices, indices)
        bg = np.array([int(background[i : i + 2], 16) for i in (0, 2, 4)], np.uint32)
        a = rgba[..., 3:].astype(np.uint32)
        over = (rgba[..., :3] * a + bg * (255 - a) + 127) // 255
        np.testing.assert_array_equal(quorvane.read_image(tmp_path / "in.png", background=background), over)


@pytest.mark.parametrize("keywords,cli", [({}, []), ({"diffusion": "none", "space": "rgb"}, ["-edon", "0", "-cs", "0"]),
                                          ({"kernel": "stucki", "smooth": False}, ["-dither", "2", "--no-smooth"])])
def test_remap_is_the_command_lines_given_palette(binary, tmp_path, keywords, cli):
    rng = np.random.default_rng(4)
    palette = rng.integers(0, 256, (37, 3), dtype=np.uint8)
    palette[5] = palette[30]  # a repeated entry: the lower index wins
    (tmp_path / "pal.txt").write_text("".join(f"#{r:02X}{g:02X}{b:02X}\n" for r, g, b in palette))
    stdout, _ = run_cli(binary, ["-i", str(SAMPLES / "sample.bmp"), "-o", str(tmp_path / "out"),
                                 "--palette", str(tmp_path / "pal.txt"), *cli])
    table, indices = read_bmp((tmp_path / "out.bmp").read_bytes())
    r = quorvane.remap(quorvane.read_image(SAMPLES / "sample.bmp"), palette.tolist(), **keywords)
    np.testing.assert_array_equal(r.palette, palette)
    np.testing.assert_array_equal(table[:37], palette)
    np.testing.assert_array_equal(r.indices, indices)
    assert "".join(t for s, t in r.lines if s == "out") == stdout
    assert r.encode("bmp") == (tmp_path / "out.bmp").read_bytes()


def test_shared_palette_is_the_command_lines(binary, tmp_path):
    a = quorvane.read_image(SAMPLES / "sample.bmp")
    b = quorvane.read_image(SAMPLES / "photo512.bmp")[100:300, 50:420]
    c = a[::-1, ::2]  # a strided view, packed
    names = []
    for name, image in zip("abc", (a, b, c)):
        Image.fromarray(np.ascontiguousarray(image)).save(tmp_path / f"{name}.bmp")
        names.append(str(tmp_path / f"{name}.bmp"))
    run_cli(binary, ["--shared-palette", *names, "-o", str(tmp_path / "out-{}"), "--colors", "12", "-q"])
    results = quorvane.shared_palette([a, b, c], 12)
    for name, r in zip("abc", results):
        assert r.encode("bmp") == (tmp_path / f"out-{name}.bmp").read_bytes(), name
    np.testing.assert_array_equal(results[0].palette, results[2].palette)
