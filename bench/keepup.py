#!/usr/bin/env python3
"""Follow mode under a busy, rotating writer: what ferrik keeps up with.

  keepup.py FERRIK DIR [--quick]

Runs `FERRIK -f +0 LOG` into a pipe read here, while tests/tools/rotating_writer.py
writes LOG, and prints one line of figures per measurement:

  keepup_every=S files=F skipped=N lost=N doubled=N handover_median_s=X handover_max_s=X
      a writer at 20 MB/s renaming its log every S seconds (1.0 and 0.5) for
      30 s: files of which no line was shown, lines never shown, lines shown
      twice, and the delay from the first write to a new file to that line
      on the output
  fresh median_s=X p99_s=X first_line_s=X cpu_pct=X
      a writer at 2 MB/s, no rotation, 15 s: the delay from a write to its
      line on the output once the writer has been busy for a second (the
      first line's delay apart), and ferrik's CPU time as a share of one core
  copytruncate every=S lines=N missed=N missed_pct=X notices=N truncations=N
      a writer at 2 MB/s whose log another thread copies and truncates
      every S seconds, for 30 s: lines never shown
  idle cpu_pct=X
      ferrik following a file that does not change, over 10 s

--quick shortens every run to a third, for a look rather than a figure.
"""

import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WRITER = os.path.join(HERE, "..", "tests", "tools", "rotating_writer.py")
LINE = 200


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


def output_lines(pieces):
    """Each complete line of ferrik's output after the banner, from
    (arrival_ns, bytes) pieces, with the time its piece arrived."""
    rest = b""
    first = True
    for arrival, data in pieces:
        parts = (rest + data).split(b"\n")
        rest = parts.pop()
        for line in parts:
            if first:      # the banner
                first = False
                continue
            yield line, arrival


class Follower:
    """ferrik following LOG into a pipe; a thread reads the pipe and keeps
    each piece with the monotonic time it arrived."""

    def __init__(self, ferrik, log):
        self.proc = subprocess.Popen([ferrik, "-f", "+0", log], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.pieces = []   # (arrival_ns, bytes)
        self.err = b""
        self.thread = threading.Thread(target=self._read)
        self.thread.start()
        self.err_thread = threading.Thread(target=self._read_err)
        self.err_thread.start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            data = os.read(fd, 1 << 20)
            if not data:
                return
            self.pieces.append((time.monotonic_ns(), data))

    def _read_err(self):
        self.err = self.proc.stderr.read()

    def received(self):
        return sum(len(d) for _, d in self.pieces)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.thread.join()
        self.err_thread.join()

    def lines(self):
        """Each complete line of the output after the banner, as
        (number, written_ns, arrival_ns)."""
        return [(int(line[:10]), int(line[11:31]), arrival)
                for line, arrival in output_lines(self.pieces) if len(line) >= 31]


def run(ferrik, directory, mode, seconds, rate, every):
    """Runs the writer under a follower; returns (follower, writer's
    figures, record lines count, ferrik's CPU seconds)."""
    log = os.path.join(directory, f"{mode}.log")
    record = os.path.join(directory, f"{mode}.record")
    for name in os.listdir(directory):
        os.unlink(os.path.join(directory, name))
    open(log, "w").close()
    f = Follower(ferrik, log)
    deadline = time.monotonic() + 10
    while f.received() == 0 and time.monotonic() < deadline:
        time.sleep(0.01)
    cpu_start = cpu_seconds(f.proc.pid)
    w = subprocess.run([sys.executable, WRITER, mode, log, record, str(seconds),
                        "--rate", str(rate), "--every", str(every), "--line", str(LINE)],
                       capture_output=True, text=True, check=True)
    figures = {"rotated_after": [], "truncated_after": []}
    for line in w.stdout.split("\n"):
        for field in line.split():
            key, value = field.split("=")
            if key in figures:
                figures[key].append(int(value))
            else:
                figures[key] = int(value)
    total = figures["lines"] * LINE
    # Everything written arrives within a few seconds, or never.
    deadline = time.monotonic() + 8
    last, quiet_since = -1, time.monotonic()
    while time.monotonic() < deadline:
        got = f.received()
        if got != last:
            last, quiet_since = got, time.monotonic()
        if mode != "copytruncate" and got >= total:
            break
        if time.monotonic() - quiet_since > 3:
            break
        time.sleep(0.05)
    cpu = cpu_seconds(f.proc.pid) - cpu_start
    f.stop()
    return f, figures, cpu


def keepup(ferrik, directory, seconds, every):
    f, w, _ = run(ferrik, directory, "rename", seconds, 20e6, every)
    shown = f.lines()
    counts = {}
    for number, _, _ in shown:
        counts[number] = counts.get(number, 0) + 1
    lost = sum(1 for n in range(1, w["lines"] + 1) if n not in counts)
    doubled = sum(c - 1 for c in counts.values())
    firsts = [1] + [k + 1 for k in w["rotated_after"]]
    bounds = firsts[1:] + [w["lines"] + 1]
    skipped = sum(1 for a, b in zip(firsts, bounds) if not any(n in counts for n in range(a, b)))
    starts = set(firsts[1:])
    handovers = [(arrival - written) / 1e9 for number, written, arrival in shown
                 if number in starts]
    median = statistics.median(handovers) if handovers else float("nan")
    largest = max(handovers) if handovers else float("nan")
    print(f"keepup_every={every} files={w['files']} skipped={skipped} lost={lost} "
          f"doubled={doubled} handover_median_s={median:.3f} handover_max_s={largest:.3f}",
          flush=True)


def fresh(ferrik, directory, seconds):
    f, w, cpu = run(ferrik, directory, "rename", seconds, 2e6, 1e9)
    shown = f.lines()
    # The first writes after a quiet time wait for the next of the slow
    # polls; the figures are for a writer that is busy.
    first = shown[0]
    busy_from = first[1] + 1e9
    delays = sorted((arrival - written) / 1e9 for _, written, arrival in shown
                    if written >= busy_from)
    p99 = delays[min(len(delays) - 1, int(len(delays) * 0.99))]
    print(f"fresh median_s={statistics.median(delays):.3f} p99_s={p99:.3f} "
          f"first_line_s={(first[2] - first[1]) / 1e9:.3f} cpu_pct={100 * cpu / seconds:.2f}",
          flush=True)


def copytruncate(ferrik, directory, seconds, every):
    f, w, _ = run(ferrik, directory, "copytruncate", seconds, 2e6, every)
    shown = {number for number, _, _ in f.lines()}
    missed = w["lines"] - len(shown)
    notices = f.err.count(b"truncated")
    print(f"copytruncate every={every} lines={w['lines']} missed={missed} "
          f"missed_pct={100 * missed / w['lines']:.2f} notices={notices} "
          f"truncations={len(w['truncated_after'])}", flush=True)


def idle(ferrik, directory, seconds):
    quiet = os.path.join(directory, "quiet.log")
    with open(quiet, "w") as q:
        q.write("quiet\n")
    f = Follower(ferrik, quiet)
    time.sleep(1)
    start = cpu_seconds(f.proc.pid)
    time.sleep(seconds)
    cpu = cpu_seconds(f.proc.pid) - start
    f.stop()
    print(f"idle cpu_pct={100 * cpu / seconds:.3f}", flush=True)


def bench_args(runs):
    """The command line of a benchmark script: FERRIK DIR [--quick]
    [--only RUN,...], with `runs` all of them.  Returns the arguments, the
    scale of each run's length and the runs asked for."""
    parser = argparse.ArgumentParser()
    parser.add_argument("ferrik")
    parser.add_argument("dir")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only", default=runs)
    a = parser.parse_args()
    return a, (1 / 3 if a.quick else 1), a.only.split(",")


def main():
    a, scale, only = bench_args("keepup,fresh,copytruncate,idle")
    if "keepup" in only:
        for every in (1.0, 0.5):
            keepup(a.ferrik, a.dir, 30 * scale, every)
    if "fresh" in only:
        fresh(a.ferrik, a.dir, 15 * scale)
    if "copytruncate" in only:
        copytruncate(a.ferrik, a.dir, 30 * scale, 3.0)
    if "idle" in only:
        idle(a.ferrik, a.dir, 10 * scale)
    return 0


if __name__ == "__main__":
    sys.exit(main())
