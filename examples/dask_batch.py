#!/usr/bin/env python3
"""Quantizes a folder of images on a Dask cluster with the quorvane module.

    dask_batch.py FOLDER [--output DIR] [--workers N] [--scheduler ADDRESS]
                  [quorvane's options, such as --colors 16 --kernel stucki]

FOLDER is a folder (its BMP, PNG and JPEG files, by name) or a text file with
one path a line. Each image becomes a PNG of the same name (NAME.png) in
--output, or beside its input when --output is not given: byte for byte the
file `quorvane -i IMAGE -o NAME.png OPTIONS` writes.

By default the work runs on a local cluster of --workers processes (one per
core at most); --scheduler tcp://HOST:8786 sends it to a running cluster
instead, whose workers must all be able to read the inputs and write the
outputs under the same paths (a shared file system) and have the quorvane
module. A file that fails is reported with its reason and counted; the batch
goes on, and ends with status 1 when any file failed.
"""

import argparse
import os
import pathlib
import sys
import time

IMAGE_SUFFIXES = {".bmp", ".png", ".jpg", ".jpeg"}


def inputs_of(source: pathlib.Path) -> list:
    if source.is_dir():
        return sorted(str(p) for p in source.iterdir()
                      if p.suffix.lower() in IMAGE_SUFFIXES and p.is_file())
    base = source.parent
    lines = [line.strip() for line in source.read_text().splitlines()]
    return [str(base / line) for line in lines if line and not line.startswith("#")]


def is_number(text: str) -> bool:
    try:
        float(text)
        return True
    except ValueError:
        return False


def quorvane_options(args: list) -> list:
    """The command line's options as (name, value) pairs, in order: a value is
    the next word unless it is another option (negative numbers are values)."""
    pairs, i = [], 0
    while i < len(args):
        word = args[i]
        if not word.startswith("-"):
            raise SystemExit(f"dask_batch: {word!r} is not an option (options start with '-')")
        if word.startswith("--") and "=" in word:
            name, value = word.split("=", 1)
            pairs.append((name, value))
        elif i + 1 < len(args) and (not args[i + 1].startswith("-") or is_number(args[i + 1])):
            pairs.append((word, args[i + 1]))
            i += 1
        else:
            pairs.append((word, None))
        i += 1
    return pairs


def output_of(path: str, output_dir) -> str:
    p = pathlib.Path(path)
    return str((pathlib.Path(output_dir) if output_dir else p.parent) / (p.stem + ".png"))


def reduce_one(path: str, target: str, options: list, threads: int):
    """Runs on a worker: reads, quantizes and writes one image. Returns None,
    or the reason it failed; the output appears whole or not at all."""
    import quorvane

    try:
        spelled = dict(options)
        if threads and not any(n.lstrip("-") == "threads" for n, _ in options):
            spelled["--threads"] = str(threads)
        background = spelled.pop("--background", None)
        result = quorvane.quantize(quorvane.read_image(path, background=background), None,
                                   background=background, options=spelled)
        partial = target + ".part"
        result.save(partial, "png")
        os.replace(partial, target)
        return None
    except (OSError, ValueError, MemoryError, RuntimeError) as e:
        return str(e)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        description="Quantize a folder of images with quorvane on a Dask cluster.",
        epilog="Any other option is quorvane's (--colors 16, -irosuu 16, --kmeans, ...).")
    parser.add_argument("source", metavar="FOLDER", help="a folder of images, or a file of paths")
    parser.add_argument("--output", metavar="DIR", help="folder of the outputs (default: beside each input)")
    parser.add_argument("--workers", type=int, default=min(4, os.cpu_count() or 1),
                        help="processes of the local cluster (default: %(default)s)")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running cluster's scheduler, tcp://HOST:8786")
    parser.add_argument("--no-progress", action="store_true", help="draw no progress bar")
    args, rest = parser.parse_known_args(argv)
    options = quorvane_options(rest)

    from dask.distributed import Client, LocalCluster, progress

    source = pathlib.Path(args.source)
    if not source.exists():
        print(f"dask_batch: {args.source}: no such folder or file", file=sys.stderr)
        return 2
    paths = inputs_of(source)
    if args.output:
        pathlib.Path(args.output).mkdir(parents=True, exist_ok=True)

    # Settings are checked once here, so that a mistyped option stops the
    # batch before any work is sent out.
    import quorvane

    try:
        quorvane._quorvane.check_settings([(n, v) for n, v in options if n.lstrip("-") != "background"])
    except quorvane._quorvane._Failure as failure:
        print(failure.args[1], file=sys.stderr)
        return 2

    if args.scheduler:
        cluster, threads = None, 0
        client = Client(args.scheduler)
    else:
        # Each worker's runs take their share of the cores.
        threads = max(1, (os.cpu_count() or 1) // max(1, args.workers))
        # Dask starts workers with MALLOC_TRIM_THRESHOLD_=65536, which fixes
        # glibc's mmap threshold too: every large buffer of a run is then
        # fresh pages from the system, about 25,000 page faults a megapixel
        # instead of about 7,000. Without it glibc keeps what runs free.
        import dask

        environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ", {}))
        environ.pop("MALLOC_TRIM_THRESHOLD_", None)
        dask.config.set({"distributed.nanny.pre-spawn-environ": environ})
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    start = time.perf_counter()
    try:
        futures = [client.submit(reduce_one, p, output_of(p, args.output), options, threads,
                                 key=f"quorvane-{i}-{p}", pure=False)
                   for i, p in enumerate(paths)]
        if futures and not args.no_progress:
            progress(futures)
            print(file=sys.stderr)
        failures = 0
        for path, future in zip(paths, futures):
            try:
                reason = future.result()
            except Exception as e:  # a worker lost, or an error outside quorvane
                reason = f"{type(e).__name__}: {e}"
            if reason:
                failures += 1
                print(f"dask_batch: {path}: {reason}", file=sys.stderr)
    finally:
        client.close()
        if cluster:
            cluster.close()
    seconds = time.perf_counter() - start
    done = len(paths) - failures
    rate = f", {done / seconds:.1f} images/s" if seconds > 0 and done else ""
    print(f"dask_batch: {done} of {len(paths)} images written, {failures} failed, "
          f"{seconds:.2f} s{rate}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
