"""What a Python script of the tree does on a signal (Ctrl-C, a closed terminal, a kill of its own process alone or of
its group): it ends what it started, then itself, at once, saying so, by that signal, as its caller expects of a
command it interrupted (a shell's status 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP). Its clean-up (the finally
blocks) runs on the way out.

A script runs its main function through main(), and starts its programs through run() or Popen(), which start none
once a signal has come (a thread of a pool would start the next).
"""
import os
import signal
import subprocess
import sys
import threading
import time

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
_starting = threading.RLock()
_came = []


class Stopped(BaseException):
    """Raised in the main thread as a signal comes, and in any thread that would start a program after it."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def _below():
    """Every process below this one: its children and theirs."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                line = f.read()
        except OSError:
            continue
        # The name in brackets may hold anything: the state and the parent come after its last bracket.
        fields = line[line.rfind(b")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(name))
    found, queue = [], [os.getpid()]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def _live(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            line = f.read()
    except OSError:
        return False
    return line[line.rfind(b")") + 2:line.rfind(b")") + 3] != b"Z"


def _end_started(signum):
    """Hands the signal to every process below this one, as a signal to the group would, and waits for them to end;
    what still runs two seconds later (a program that takes no such signal) is killed."""
    sent = set()
    until = time.monotonic() + 2
    while True:
        for pid in _below():
            if pid not in sent:
                sent.add(pid)
                try:
                    os.kill(pid, signum)
                except OSError:
                    pass
        left = [pid for pid in sent if _live(pid)]
        if not left:
            return
        if time.monotonic() > until:
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            return
        time.sleep(0.05)


def _came_in(signum, frame):
    for s in SIGNALS:
        signal.signal(s, signal.SIG_IGN)
    with _starting:
        _came.append(signum)
    _end_started(signum)
    raise Stopped(signum)


def Popen(*args, **kwargs):
    """subprocess.Popen, but for a script a signal has stopped."""
    with _starting:
        if _came:
            raise Stopped(_came[0])
        return subprocess.Popen(*args, **kwargs)


def run(*args, input=None, **kwargs):
    """subprocess.run, but for a script a signal has stopped."""
    with Popen(*args, **kwargs) as process:
        out, err = process.communicate(input)
    return subprocess.CompletedProcess(process.args, process.returncode, out, err)


def main(name, body):
    """Runs body(), its return the script's status; a signal ends the script with the line "NAME: stopped by SIGxxx",
    by that signal."""
    for s in SIGNALS:
        signal.signal(s, _came_in)
    try:
        status = body()
    except Stopped as stopped:
        signum = stopped.signum
        try:
            sys.stdout.flush()
        except OSError:
            pass
        try:
            print(f"{name}: stopped by {signal.Signals(signum).name}", file=sys.stderr, flush=True)
        except OSError:
            pass
        signal.signal(signum, signal.SIG_DFL)
        os.kill(os.getpid(), signum)
        os._exit(128 + signum)
    sys.exit(status)
