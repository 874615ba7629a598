#!/usr/bin/env python3
"""Follow mode under a reader that stalls while the log rotates.

  stall.py FERRIK DIR [--quick] [--only paused,halfrate,idle]

Runs `FERRIK -f +0 LOG` into a pipe read here, while
tests/tools/rotating_writer.py writes LOG at a steady rate and renames it
every 1 to 3 s (2 s, give or take half), and prints one line of figures
per run:

  stall_paused files=F lines=L files_lost=N files_unseen=N files_doubled=N
               lost=N doubled=N notices=N delay_s=X complete=yes|no rss_kib=K
      a writer at 1.5 MB/s for 14 s; the reader takes the banner, then
      reads nothing for 15 s, then reads as fast as it can
  stall_halfrate (the same fields)
      a writer at 1 MB/s for 18 s; the reader drains at half that rate while
      the writer runs, then reads as fast as it can
  stall_idle cpu_pct=X rss_kib=K
      ferrik following a file that does not change, over 10 s: its CPU time
      as a share of one core

The reader's "return" is the moment it reads as fast as it can again.
files_lost counts the files of which a line was never shown, files_unseen
those of which no line was, files_doubled those of which a line was shown
twice; lost and doubled count lines.  notices counts the lines ferrik wrote
on standard error.  delay_s is the time from the reader's return to the
last line shown (the output then stays quiet for 3 s); complete says
whether that was the last line written.  rss_kib is ferrik's peak resident
set (VmHWM) at the end of the run.

--quick shortens every run to a third, for a look rather than a figure.
"""

import os
import subprocess
import sys
import threading
import time

from keepup import LINE, WRITER, Follower, bench_args, cpu_seconds, output_lines
EVERY = 2.0     # seconds between rotations, give or take JITTER of it
JITTER = 0.5
QUIET_S = 3     # output quiet this long after the reader's return: all is shown


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


class Reader(Follower):
    """ferrik following LOG into a pipe, and a thread that reads the pipe
    no faster than allowed(): the bytes it may have read by now, or None
    for as many as there are.  Each piece is kept with the monotonic time
    it arrived."""

    def __init__(self, ferrik, log):
        self.allowed = lambda: None
        self.got = 0
        super().__init__(ferrik, log)

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            want = 1 << 20
            allowed = self.allowed()
            if allowed is not None:
                want = min(want, allowed - self.got)
                if want <= 0:
                    time.sleep(0.005)
                    continue
            data = os.read(fd, want)
            if not data:
                return
            self.pieces.append((time.monotonic_ns(), data))
            self.got += len(data)

    def stop(self):
        """Ends ferrik; returns its peak RSS in KiB."""
        rss = peak_rss_kib(self.proc.pid)
        self.allowed = lambda: None
        self.proc.terminate()
        self.proc.wait()
        self.thread.join()
        self.err_thread.join()
        return rss

    def shown(self):
        """The number of each complete line of the output after the
        banner, with the time it arrived."""
        return [(int(line[:10]), arrival) for line, arrival in output_lines(self.pieces)
                if len(line) >= 31 and line[:10].isdigit()]


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)
    return condition()


def stalled(ferrik, directory, name, seconds, rate, pause_s, read_rate):
    """The writer at `rate` for `seconds` under a reader that reads at
    `read_rate` bytes a second (0: not at all) from the writer's start
    until `pause_s` later, then as fast as it can."""
    for entry in os.listdir(directory):
        os.unlink(os.path.join(directory, entry))
    log = os.path.join(directory, "app.log")
    record = os.path.join(directory, "record")
    open(log, "w").close()
    r = Reader(ferrik, log)
    try:
        if not wait_for(lambda: r.got > 0, 10):
            raise RuntimeError("ferrik showed no banner")
        start, base = time.monotonic(), r.got
        r.allowed = lambda: base + int(read_rate * (time.monotonic() - start))
        writer = subprocess.Popen([sys.executable, WRITER, "rename", log, record, str(seconds),
                                   "--rate", str(rate), "--every", str(EVERY),
                                   "--jitter", str(JITTER), "--line", str(LINE)],
                                  stdout=subprocess.PIPE, text=True)
        said, _ = writer.communicate()
        if writer.returncode != 0:
            raise RuntimeError(f"the writer failed ({writer.returncode})")
        time.sleep(max(0.0, start + pause_s - time.monotonic()))
        returned = time.monotonic_ns()
        r.allowed = lambda: None
        # Everything is shown once the output has been quiet for a while.
        last, quiet_since = -1, time.monotonic()
        while time.monotonic() - quiet_since < QUIET_S:
            if r.got != last:
                last, quiet_since = r.got, time.monotonic()
            time.sleep(0.05)
    finally:
        rss = r.stop()
    lines, rotated = 0, []
    for field in said.split():
        key, value = field.split("=")
        if key == "lines":
            lines = int(value)
        elif key == "rotated_after":
            rotated.append(int(value))
    shown = r.shown()
    counts = {}
    for number, _ in shown:
        counts[number] = counts.get(number, 0) + 1
    firsts = [1] + [k + 1 for k in rotated]
    bounds = firsts[1:] + [lines + 1]
    files_lost = files_unseen = files_doubled = 0
    for a, b in zip(firsts, bounds):
        seen = [counts.get(n, 0) for n in range(a, b)]
        files_lost += any(c == 0 for c in seen)
        files_unseen += all(c == 0 for c in seen)
        files_doubled += any(c > 1 for c in seen)
    lost = sum(1 for n in range(1, lines + 1) if n not in counts)
    doubled = sum(c - 1 for c in counts.values())
    after = [arrival for _, arrival in shown if arrival >= returned]
    delay = (max(after) - returned) / 1e9 if after else 0.0
    complete = "yes" if shown and shown[-1][0] == lines else "no"
    notices = r.err.count(b"\n")
    print(f"stall_{name} files={len(firsts)} lines={lines} files_lost={files_lost} "
          f"files_unseen={files_unseen} files_doubled={files_doubled} lost={lost} "
          f"doubled={doubled} notices={notices} delay_s={delay:.3f} complete={complete} "
          f"rss_kib={rss}", flush=True)


def idle(ferrik, directory, seconds):
    quiet = os.path.join(directory, "quiet.log")
    with open(quiet, "w") as q:
        q.write("quiet\n")
    r = Reader(ferrik, quiet)
    try:
        time.sleep(1)
        start = cpu_seconds(r.proc.pid)
        time.sleep(seconds)
        cpu = cpu_seconds(r.proc.pid) - start
    finally:
        rss = r.stop()
    print(f"stall_idle cpu_pct={100 * cpu / seconds:.4f} rss_kib={rss}", flush=True)


def main():
    a, scale, only = bench_args("paused,halfrate,idle")
    if "paused" in only:
        stalled(a.ferrik, a.dir, "paused", 14 * scale, 1.5e6, 15 * scale, 0)
    if "halfrate" in only:
        stalled(a.ferrik, a.dir, "halfrate", 18 * scale, 1e6, 18 * scale, 0.5e6)
    if "idle" in only:
        idle(a.ferrik, a.dir, 10 * scale)
    return 0


if __name__ == "__main__":
    sys.exit(main())
