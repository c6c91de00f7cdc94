"""Shared fixtures of the Python module's tests. The module is imported from
PYTHONPATH (the build's python/ folder, or an installed package); the
program from QUORVANE_BINARY (default: build/quorvane of this checkout)."""

import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
try:
    import quorvane  # noqa: F401
except ImportError:
    sys.path.insert(0, str(ROOT / "build" / "python"))

SAMPLES = ROOT / "samples"


@pytest.fixture(scope="session")
def binary():
    path = pathlib.Path(os.environ.get("QUORVANE_BINARY", ROOT / "build" / "quorvane")).resolve()
    if not path.exists():
        pytest.fail(f"no quorvane program at {path}; set QUORVANE_BINARY")
    return str(path)


def run_cli(binary, args, cwd=None):
    """Runs the program; returns (stdout, stderr) and fails on a non-zero exit."""
    done = subprocess.run([binary, *args], capture_output=True, cwd=cwd)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout.decode(), done.stderr.decode()


def read_bmp(data: bytes):
    """(palette (K, 3), indices (H, W)) of an 8-bit BMP, or (None, pixels
    (H, W, 3)) of a 24-bit one: the bytes as the file lays them out."""
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    bits = int.from_bytes(data[28:30], "little")
    header = int.from_bytes(data[14:18], "little")
    top_down = height < 0
    height = abs(height)
    row = (width * bits // 8 + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, row * height, offset).reshape(height, row)
    if not top_down:
        rows = rows[::-1]
    if bits == 8:
        used = int.from_bytes(data[46:50], "little") or 256
        table = np.frombuffer(data, np.uint8, 4 * used, 14 + header).reshape(used, 4)
        return table[:, 2::-1].copy(), rows[:, :width].copy()
    assert bits == 24
    return None, rows[:, : 3 * width].reshape(height, width, 3)[:, :, ::-1].copy()


def tiny_image(height=5, width=6):
    """A small image without symmetries: an F of red on a blue ramp."""
    a = np.zeros((height, width, 3), np.uint8)
    a[..., 2] = np.linspace(40, 220, width, dtype=np.uint8)[None, :]
    a[..., 1] = np.arange(height, dtype=np.uint8)[:, None] * 30
    a[0, 1:5] = a[1:, 1] = a[2, 1:4] = (230, 20, 10)
    return a


def noise_image(height, width, seed):
    rng = np.random.default_rng(seed)
    base = rng.integers(0, 256, (height // 8 + 1, width // 8 + 1, 3), dtype=np.uint8)
    smooth = np.repeat(np.repeat(base, 8, 0), 8, 1)[:height, :width]
    return (smooth ^ rng.integers(0, 24, (height, width, 3), dtype=np.uint8)).astype(np.uint8)
