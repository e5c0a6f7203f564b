#!/usr/bin/env python3
"""Start-up of full-screen programs on a terminal, side by side.

Each command runs on a pseudo-terminal of 80 x 25 (TERM=xterm-256color), RUNS times. Its
start-up is the time from the fork to the last byte of its first screen: the output that comes
before it falls silent for QUIET_MS. Then, while it waits for a key, its resident memory
(VmRSS and the private part of it, from /proc/PID/status and smaps_rollup) and the shared
objects it has mapped. Prints the median and the least of each, per command.

A COMMAND that starts with "run:" is timed from the fork to its exit instead (--version).

usage: startup.py NAME=COMMAND... (COMMAND through sh -c, which should exec the program)
"""
import fcntl
import os
import pty
import select
import signal
import statistics
import struct
import sys
import termios
import time

RUNS = int(os.environ.get("RUNS", "20"))
QUIET_MS = int(os.environ.get("QUIET_MS", "300"))


def resident(pid):
    rss = private = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(("Private_Clean:", "Private_Dirty:")):
                    private += int(line.split()[1])
    except OSError:
        pass
    return rss, private


def libraries(pid):
    names = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 6 and ".so" in parts[5]:
                names.add(parts[5])
    return len(names)


def to_exit(command):
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.execvp("sh", ["sh", "-c", command])
    os.waitpid(pid, 0)
    return (time.perf_counter() - start) * 1000, 0, 0, 0, 0


def once(command):
    if command.startswith("run:"):
        return to_exit(command[4:])
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.execvp("sh", ["sh", "-c", command])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    last = None
    total = 0
    while True:
        ready, _, _ = select.select([fd], [], [], QUIET_MS / 1000)
        if not ready:
            if last is not None:
                break
            if time.perf_counter() - start > 10:
                break
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        total += len(data)
        last = time.perf_counter()
    rss, private = resident(pid)
    shared = libraries(pid)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    return (last - start) * 1000 if last else float("nan"), rss, private, shared, total


def main():
    rows = []
    for argument in sys.argv[1:]:
        name, command = argument.split("=", 1)
        runs = [once(command) for _ in range(RUNS)]
        ms = [r[0] for r in runs]
        rows.append((name, statistics.median(ms), min(ms), runs[-1][1], runs[-1][2],
                     runs[-1][3], runs[-1][4]))
    print(f"{'program':<22} {'start ms (median)':>17} {'least':>7} {'RSS kB':>8} "
          f"{'private kB':>10} {'.so':>4} {'bytes':>6}")
    for name, median, least, rss, private, shared, total in rows:
        print(f"{name:<22} {median:17.2f} {least:7.2f} {rss:8d} {private:10d} {shared:4d} "
              f"{total:6d}")
    goals(rows)
    return rows


def goal(name, value, limit):
    """One figure beside its goal (at most limit), as bench/goals.sh prints it."""
    verdict = "ok" if value <= limit else "MISSED"
    print(f"{name}: {value:.2f} (goal: at most {limit}) {verdict}")
    if os.environ.get("BENCH_VERDICTS"):
        with open(os.environ["BENCH_VERDICTS"], "a") as verdicts:
            verdicts.write(verdict + "\n")


def goals(rows):
    """Each program against the reference: hello where given, else the first peer measured."""
    by_name = {row[0]: row for row in rows}
    reference = next((n for n in ("hello", "whiptail", "dialog") if n in by_name), None)
    if reference is None:
        print("(no reference program measured: the ratio goals are not judged)")
        return
    ref = by_name[reference]
    for program in ("dvconf", "dvsetup"):
        if program not in by_name:
            continue
        row = by_name[program]
        goal(f"{program}: start-up / {reference}'s", row[1] / ref[1], 1.2)
        goal(f"{program}: resident memory / {reference}'s", row[3] / ref[3], 1.2)


if __name__ == "__main__":
    main()
