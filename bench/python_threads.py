"""Decoding the pictures of one file from 1 and from 2 Python threads, each
thread with a Transaction of its own: wall time for the same total work.

    PYTHONPATH=python TRELVO_LIBRARY=build/libtrelvo.so python3 bench/python_threads.py [FILE] [ROUNDS]

Not a test: a figure for the record (the machine's other load shows in it).
"""

import os
import sys
import threading
import time

import trelvo

HERE = os.path.dirname(os.path.abspath(__file__))
path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "shared", "corpus",
                                                          "type-4-14-slaps.an2")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 8
with open(path, "rb") as f:
    data = f.read()


def decode_all(n):
    t = trelvo.Transaction.from_bytes(data)
    records = [r for r in t if r.decoded and r.type != 1 and r.type != 2]
    for _ in range(n):
        for r in records:
            t.image(r.type, r.idc)


def timed(threads):
    per_thread = rounds // threads
    workers = [threading.Thread(target=decode_all, args=(per_thread,)) for _ in range(threads)]
    start = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return time.perf_counter() - start


decode_all(1)  # warm up
one = min(timed(1) for _ in range(3))
two = min(timed(2) for _ in range(3))
print("%s, %d rounds: 1 thread %.3f s, 2 threads %.3f s, speed-up %.2f" % (os.path.basename(path), rounds, one,
                                                                          two, one / two))
