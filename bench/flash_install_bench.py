#!/usr/bin/env python3
"""Install and verify of a 4 MiB image into the simulated flash the way the updater does it
(FisPartition::writeMemory and verifyMemory through the MTD layer, bench/flash_install.cpp)
against dd plus cmp of the same bytes into the same place of the same flash file. Prints the
medians and the ratio dd+cmp / install (1.0: as fast as dd and cmp; the goal is at least 0.5).

    cmake --build --preset dev --target flash_install updater unitsim
    bench/flash_install_bench.py [build directory]      (default build/dev; release is fairer)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build/dev"))
SIZE = 4 << 20
ROUNDS = 7


def applications_offset(root):
    """The applications window of the simulated flash (its layout file: number, offset, size, label)."""
    with open(os.path.join(root, "sim/flash/partitions")) as layout:
        for line in layout:
            words = line.split(None, 3)
            if len(words) == 4 and words[3].strip() == "applications":
                return int(words[1], 16)
    raise SystemExit("no applications partition in the simulated flash")


def main():
    root = tempfile.mkdtemp(prefix="bench-unit-root-")
    try:
        subprocess.run([os.path.join(SOURCE, "scripts/make-unit-root"), root, BUILD], check=True)
        env = dict(os.environ, ZENTAR_ROOT=root)
        image = os.path.join(root, "tmp/applications.img")
        with open(image, "wb") as out:
            out.write(os.urandom(SIZE))
        nor = os.path.join(root, "sim/flash/nor.bin")
        offset = applications_offset(root)
        install = subprocess.run([os.path.join(BUILD, "bin/flash_install"), image, str(ROUNDS)], env=env,
                                 check=True, capture_output=True, text=True)
        updater_times = [float(line) / 1000 for line in install.stdout.split()]
        dd_times = []
        for _ in range(ROUNDS):
            started = time.perf_counter()
            subprocess.run(["dd", f"if={image}", f"of={nor}", "bs=64K", f"seek={offset}", "oflag=seek_bytes",
                            "conv=notrunc,fsync", "status=none"], check=True)
            subprocess.run(["cmp", "-s", "-n", str(SIZE), "-i", f"0:{offset}", image, nor], check=True)
            dd_times.append(time.perf_counter() - started)
        u, d = statistics.median(updater_times), statistics.median(dd_times)
        print(f"flash install+verify of 4 MiB: install {u * 1000:.1f} ms, dd+cmp {d * 1000:.1f} ms, "
              f"ratio {d / u:.2f} (goal >= 0.5)")
        # A line for scripts/bench's table: the ratio as the others give it, ours over the reference's speed.
        print(f"FIGURE\tflash install+verify of 4 MiB\t{u * 1000:.1f} ms\t{d * 1000:.1f} ms (dd+cmp)\t{d / u:.2f}\t"
              ">= 0.5")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
