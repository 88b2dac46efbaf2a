#!/usr/bin/env python3
"""Runs a test and ends it once its processes have spent LIMIT seconds of processor time.

usage: work_limit.py LIMIT COMMAND [ARGUMENT...]

A wall-clock limit fails a sound test on a busy or small machine, which stretches every step; the
processor time a test spends is its own work wherever it runs, so a test that goes past LIMIT of
it is stuck in a loop, not waiting for a turn. Counted: the command and every process it starts
(its session, and its descendants), including those that have ended. The exit status is the
command's, or 124 when the limit ended it. CTest's own TIMEOUT stays as the backstop for a test
that hangs without working.
"""
import os
import signal
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def processes():
    """{pid: (parent, session, ticks spent by it and by its children it has waited for)}"""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()  # after the command's name, which may hold blanks
        table[int(name)] = (int(fields[1]), int(fields[3]), sum(int(t) for t in fields[11:15]))
    return table


def spent(root):
    """Seconds of processor time of `root`'s session and descendants, those alive and those reaped."""
    table = processes()
    ours = {pid for pid, (_, session, _) in table.items() if session == root} | {root}
    grew = True
    while grew:
        more = {pid for pid, (parent, _, _) in table.items() if parent in ours} - ours
        ours |= more
        grew = bool(more)
    return sum(table[pid][2] for pid in ours if pid in table) / TICKS


def main():
    limit = float(sys.argv[1])
    child = subprocess.Popen(sys.argv[2:], start_new_session=True)

    def end(*_):
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    # CTest's backstop ends this program; the test's processes go with it.
    signal.signal(signal.SIGTERM, lambda *_: (end(), sys.exit(128 + signal.SIGTERM)))
    used = 0.0
    while child.poll() is None:
        used = max(used, spent(child.pid))
        if used > limit:
            end()
            child.wait()
            print(f"work_limit: ended after {used:.0f} s of processor time (the limit is {limit:.0f} s)",
                  file=sys.stderr)
            sys.exit(124)
        time.sleep(0.5)
    end()  # what the test left running
    sys.exit(child.returncode)


if __name__ == "__main__":
    main()
