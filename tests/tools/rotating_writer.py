#!/usr/bin/env python3
"""A busy log writer that rotates its log as real loggers and rotators do,
for the end-to-end tests and the benchmark of follow mode.

  rotating_writer.py MODE LOG RECORD SECONDS [--rate BYTES] [--every S] [--jitter J]
                     [--line N]

writes numbered lines to LOG for SECONDS at about --rate bytes a second,
rotating it every --every seconds (or at the size so much writing makes),
and appends each line to RECORD too, so that RECORD holds every line
written, in order.  A line is N bytes (at least 33): its number (10
digits, from 1 on, across all files), a space, the monotonic clock in
nanoseconds when it was written (20 digits), a space, padding, a line feed.

MODE is one of:
  size          logging.handlers.RotatingFileHandler, with maxBytes the
                bytes written in --every seconds
  timed         logging.handlers.TimedRotatingFileHandler, when='S',
                interval=--every
  rename        LOG is renamed to LOG.N and a new LOG opened every --every s;
                with --jitter J (0 to 1), each time between two rotations
                is drawn at random from (1 - J) to (1 + J) times that
  copytruncate  another thread copies LOG to LOG.N and truncates LOG about
                every --every s (0.7 to 1.3 times that, at random, so that
                the truncations fall anywhere between a reader's polls;
                the first a second later) while the writer goes on, through
                O_APPEND

At the end it prints "lines=N files=F" on one line, and in rename mode one
line "rotated_after=K" per rotation, in copytruncate mode one line
"truncated_after=K" per truncation, K being the last line written before
it.
"""

import argparse
import logging
import logging.handlers
import os
import random
import shutil
import sys
import threading
import time

BATCH_S = 0.005   # lines are written in batches this far apart


def make_line(number, now_ns, length):
    head = f"{number:010d} {now_ns:020d} "
    return head + "x" * (length - len(head) - 1) + "\n"


class Log:
    """The writer's side of one mode: write() takes text, rotate() is
    called every --every seconds."""

    def __init__(self, mode, path, every, rate):
        self.path = path
        self.files = 1
        self.truncations = []
        self.rotations = []
        self.lock = threading.Lock()
        self.written = 0
        self.handler = None
        self.fd = None
        if mode == "size":
            self.handler = logging.handlers.RotatingFileHandler(
                path, maxBytes=max(1, int(rate * every)), backupCount=100000)
        elif mode == "timed":
            self.handler = logging.handlers.TimedRotatingFileHandler(
                path, when="S", interval=every, backupCount=0)
            # The handler reckons its first rollover from the whole second
            # of the file's mtime, so it may come at the first line, and
            # the file it then starts would stand under the name for less
            # than a poll of a reader that has found the log quiet (one a
            # second), which nothing can promise to see.  The first comes
            # a second later instead, as in copytruncate mode.
            self.handler.rolloverAt = int(time.time() + 1 + every) + 1
        else:
            self.fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        if self.handler is not None:
            self.handler.setFormatter(logging.Formatter("%(message)s"))
            self.handler.terminator = ""
            self.logger = logging.getLogger("rotating_writer")
            self.logger.propagate = False
            self.logger.addHandler(self.handler)
            self.logger.setLevel(logging.INFO)
            self.inode = os.stat(path).st_ino

    def write(self, lines, last):
        if self.handler is not None:
            for line in lines:
                self.logger.info(line)
            inode = os.fstat(self.handler.stream.fileno()).st_ino
            if inode != self.inode:
                self.inode = inode
                self.files += 1
            return
        with self.lock:
            data = "".join(lines).encode()
            if os.write(self.fd, data) != len(data):
                raise OSError("short write")
            self.written = last

    def rename(self):
        self.files += 1
        self.rotations.append(self.written)
        os.rename(self.path, f"{self.path}.{self.files - 1}")
        fd = os.open(self.path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        old, self.fd = self.fd, fd
        os.close(old)

    def copy_truncate(self):
        self.files += 1
        shutil.copyfile(self.path, f"{self.path}.{self.files - 1}")
        with self.lock:
            os.truncate(self.path, 0)
            self.truncations.append(self.written)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["size", "timed", "rename", "copytruncate"])
    parser.add_argument("log")
    parser.add_argument("record")
    parser.add_argument("seconds", type=float)
    parser.add_argument("--rate", type=float, default=200_000)
    parser.add_argument("--every", type=float, default=1.0)
    parser.add_argument("--jitter", type=float, default=0.0)
    parser.add_argument("--line", type=int, default=100)
    a = parser.parse_args()
    log = Log(a.mode, a.log, a.every, a.rate)
    record = open(a.record, "w", encoding="ascii")
    stop = threading.Event()

    def rotator():
        # A second more before the first: a reader that found the file
        # quiet polls once a second until it sees the writer busy.
        next_at = time.monotonic() + 1 + a.every * random.uniform(0.7, 1.3)
        while not stop.wait(max(0.0, next_at - time.monotonic())):
            next_at += a.every * random.uniform(0.7, 1.3)
            log.copy_truncate()

    thread = threading.Thread(target=rotator) if a.mode == "copytruncate" else None
    if thread:
        thread.start()
    start = time.monotonic()
    next_rotation = start + a.every * random.uniform(1 - a.jitter, 1 + a.jitter)
    number = 0
    while True:
        now = time.monotonic()
        if now - start >= a.seconds:
            break
        if a.mode == "rename" and now >= next_rotation:
            next_rotation += a.every * random.uniform(1 - a.jitter, 1 + a.jitter)
            log.rename()
        due = int((now - start) * a.rate / a.line) + 1
        stamp = time.monotonic_ns()
        lines = [make_line(n, stamp, a.line) for n in range(number + 1, due + 1)]
        if lines:
            number = due
            log.write(lines, number)
            record.write("".join(lines))
        time.sleep(BATCH_S)
    stop.set()
    if thread:
        thread.join()
    record.close()
    print(f"lines={number} files={log.files}")
    for k in log.rotations:
        print(f"rotated_after={k}")
    for k in log.truncations:
        print(f"truncated_after={k}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
