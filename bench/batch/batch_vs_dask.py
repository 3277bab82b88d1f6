"""Times `trelvo batch` and trelvo.dask on one folder, and the memory of their workers.

    PYTHONPATH=python python3 bench/batch/batch_vs_dask.py TRELVO FOLDER [WORKERS]

TRELVO is the tool; FOLDER a folder of transaction files. Prints, for index and
images, the wall time, files/s and MB/s of `trelvo batch -j1`, `-jWORKERS` and of
a distributed.LocalCluster of WORKERS processes (one thread each; its start-up
not counted), then the peak resident memory of a batch worker and a Dask worker.
"""

import logging
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time


def timed(label, files, size, run):
    start = time.perf_counter()
    run()
    seconds = time.perf_counter() - start
    print("%-34s %7.2f s %8.1f files/s %7.1f MB/s" % (label, seconds, files / seconds, size / seconds / 1e6))
    return seconds


def main():
    tool, folder = sys.argv[1], sys.argv[2]
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    import trelvo.archive
    files = trelvo.archive.find_files(folder)
    size = sum(os.path.getsize(p) for p, _ in files)
    print("%d files, %.1f MB, load average %s" % (len(files), size / 1e6, os.getloadavg()))
    scratch = tempfile.mkdtemp(prefix="trelvo-bench-")

    def batch(command, jobs):
        out = os.path.join(scratch, "%s-%d" % (command, jobs))
        target = out + ".jsonl" if command == "index" else out
        subprocess.run([tool, "batch", command, "-q", "-j", str(jobs), "-o", target, folder],
                       check=False, stdout=subprocess.DEVNULL)

    for command in ("index", "images"):
        for jobs in sorted({1, workers}):
            timed("batch %s -j%d" % (command, jobs), len(files), size, lambda: batch(command, jobs))
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print("batch worker peak RSS (largest child so far): %.1f MB" % (before / 1024))

    try:
        import distributed
        import trelvo.dask
    except ImportError:
        print("dask is not installed")
        return
    logging.getLogger("distributed").setLevel(logging.ERROR)
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=logging.ERROR) as cluster, \
            distributed.Client(cluster) as client:
        n = 4 * workers
        client.run(lambda: __import__("trelvo.archive"))  # workers ready before the clock starts
        trelvo.dask.read_index(files[:workers * 2], npartitions=workers).compute()
        timed("dask read_index (%d workers)" % workers, len(files), size,
              lambda: trelvo.dask.read_index(folder, npartitions=n).compute())
        timed("dask export_images (%d workers)" % workers, len(files), size,
              lambda: trelvo.dask.export_images(folder, os.path.join(scratch, "dask-images"), npartitions=n))
        peaks = client.run(lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
        print("dask worker peak RSS: %s MB" % ", ".join("%.1f" % (v / 1024) for v in peaks.values()))
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
