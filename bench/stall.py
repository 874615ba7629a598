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

import argparse
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WRITER = os.path.join(HERE, "..", "tests", "tools", "rotating_writer.py")
LINE = 200
EVERY = 2.0     # seconds between rotations, give or take JITTER of it
JITTER = 0.5
QUIET_S = 3     # output quiet this long after the reader's return: all is shown


def cpu_seconds(pid):
    """CPU time of a process so far: schedstat where the kernel keeps it
    (nanoseconds), else utime + stime in clock ticks."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        pass
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


class Reader:
    """ferrik following LOG into a pipe, and a thread that reads the pipe
    no faster than allowed(): the bytes it may have read by now, or None
    for as many as there are.  Each piece is kept with the monotonic time
    it arrived."""

    def __init__(self, ferrik, log):
        self.proc = subprocess.Popen([ferrik, "-f", "+0", log], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.allowed = lambda: None
        self.pieces = []   # (arrival_ns, bytes)
        self.got = 0
        self.err = b""
        self.thread = threading.Thread(target=self._read)
        self.thread.start()
        self.err_thread = threading.Thread(target=self._read_err)
        self.err_thread.start()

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

    def _read_err(self):
        self.err = self.proc.stderr.read()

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
        out = []
        rest = b""
        first = True
        for arrival, data in self.pieces:
            parts = (rest + data).split(b"\n")
            rest = parts.pop()
            for line in parts:
                if first:      # the banner
                    first = False
                    continue
                if len(line) >= 31 and line[:10].isdigit():
                    out.append((int(line[:10]), arrival))
        return out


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
    parser = argparse.ArgumentParser()
    parser.add_argument("ferrik")
    parser.add_argument("dir")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only", default="paused,halfrate,idle")
    a = parser.parse_args()
    scale = 1 / 3 if a.quick else 1
    only = a.only.split(",")
    if "paused" in only:
        stalled(a.ferrik, a.dir, "paused", 14 * scale, 1.5e6, 15 * scale, 0)
    if "halfrate" in only:
        stalled(a.ferrik, a.dir, "halfrate", 18 * scale, 1e6, 18 * scale, 0.5e6)
    if "idle" in only:
        idle(a.ferrik, a.dir, 10 * scale)
    return 0


if __name__ == "__main__":
    sys.exit(main())
