"""examples/dask_batch.py on a local cluster of two workers writes the
command line's bytes and counts the files that fail."""

import os
import pathlib
import subprocess
import sys

import numpy as np
from PIL import Image

from conftest import ROOT, noise_image, run_cli

SCRIPT = ROOT / "examples" / "dask_batch.py"
OPTIONS = ["--colors", "16", "--kernel", "stucki", "-per", "0.57", "--kmeans"]


def batch(args, cwd):
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(p for p in sys.path if p)}
    return subprocess.run([sys.executable, str(SCRIPT), *args, "--workers", "2", "--no-progress"],
                          capture_output=True, text=True, cwd=cwd, env=env, timeout=600)


def test_twenty_images_on_two_workers_are_the_command_lines_bytes(binary, tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    names = []
    for i in range(20):
        name = f"image {i:02d}" + (".bmp" if i % 3 else ".png")
        pixels = noise_image(40 + 5 * i, 70 - 2 * i, seed=i)
        if i == 3:  # alpha, kept in the PNG output as the command line keeps it
            pixels = np.dstack([pixels, (pixels[..., 0] // 64 * 85).astype(np.uint8)])
        Image.fromarray(pixels).save(folder / name)
        names.append(name)
    (folder / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\n and then nothing")
    (folder / "notes.txt").write_text("not an image, and not taken")

    done = batch([str(folder), "--output", str(tmp_path / "out"), *OPTIONS], cwd=tmp_path)
    assert done.returncode == 1, done.stderr
    assert "broken.png" in done.stderr
    assert "20 of 21 images written, 1 failed" in done.stderr
    written = sorted(p.name for p in (tmp_path / "out").iterdir())
    assert written == sorted(pathlib.Path(n).stem + ".png" for n in names)
    for name in names:
        expected = tmp_path / "cli.png"
        run_cli(binary, ["-i", str(folder / name), "-o", str(expected), "-q", *OPTIONS])
        assert (tmp_path / "out" / (pathlib.Path(name).stem + ".png")).read_bytes() == expected.read_bytes(), name


def test_a_list_of_paths_writes_beside_the_inputs_and_bad_options_stop_the_batch(binary, tmp_path):
    Image.fromarray(noise_image(30, 20, seed=1)).save(tmp_path / "a.bmp")
    (tmp_path / "list.txt").write_text("a.bmp\n# a comment\n")
    done = batch(["list.txt", "--colors=5", "--diffusion", "none"], cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    run_cli(binary, ["-i", "a.bmp", "-o", "cli.png", "-q", "--colors", "5", "--diffusion", "none"], cwd=tmp_path)
    assert (tmp_path / "a.png").read_bytes() == (tmp_path / "cli.png").read_bytes()

    done = batch(["list.txt", "--colours", "5"], cwd=tmp_path)
    assert done.returncode == 2
    assert "unrecognised option '--colours' (did you mean --colors?)" in done.stderr
