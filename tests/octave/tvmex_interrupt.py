#!/usr/bin/env python3
"""denoiseTV stopped as a user stops it: octave-cli on a pseudo-terminal, Ctrl-C
typed while a long call runs (and SIGTERM sent to the process).

For each long call: the prompt must be back within LIMIT seconds of the Ctrl-C,
nothing assigned, Octave's thread count back to what it was before the call, and
a later call must give the bits it gave before. SIGTERM during a long call must
end the process within LIMIT seconds. Prints the measured latencies.

usage: tvmex_interrupt.py OCTAVE_CLI MEX_DIR
"""
import os
import pty
import re
import select
import signal
import sys
import tempfile
import time

LIMIT = 0.5       # seconds from Ctrl-C (or SIGTERM) to the prompt (or the exit)
PROMPT = b"TVMEX> "
CHECK_LINE = re.compile(rb"\n +1 +20 +[0-9.e+-]+ +[0-9.]+\r?\n")  # slice 1 at 20 iterations

# Long calls, each in a way the work is split: one image in bands, a volume over
# columns, slices side by side, one thread alone, a slice holding NaN with no
# tolerance (the gap never certifies it, so only the interrupt ends it).
CALLS = [
    ("2048x2048 in bands", "x = rand(2048);", "'Iterations', 2^31 - 1, 'Tolerance', 0"),
    ("volume 128x128x64", "x = rand(128, 128, 64);",
     "'Iterations', 2^31 - 1, 'Tolerance', 0, 'Coupling', 'volume'"),
    ("64 slices side by side", "x = rand(128, 128, 64);",
     "'Iterations', 2^31 - 1, 'Tolerance', 0, 'Threads', 4"),
    ("one thread, Display iter", "x = rand(1024);",
     "'Iterations', 2^31 - 1, 'Tolerance', 1e-300, 'Threads', 1, 'Display', 'iter'"),
    ("a NaN pixel, tolerance 0", "x = rand(512); x(9, 9) = NaN;",
     "'Iterations', 2^31 - 1, 'Tolerance', 0"),
]


STARTED = []  # the octave-cli processes this script started, ended by fail()


class Session:
    def __init__(self, octave, mexdir, workdir):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(workdir)
            os.execvp(octave, [octave, "--norc", "--no-history", "--quiet", "--no-window-system"])
        STARTED.append(self.pid)
        self.out = b""
        # The prompt is put together, so that the echo of this line does not hold it.
        self.send("PS1(['TVMEX' '> ']); more off; addpath('%s');" % mexdir)
        self.await_prompts(1, 30)

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            return None
        if not chunk:
            return None
        self.out += chunk
        return True

    def send(self, text):
        os.write(self.fd, text.encode() + b"\n")

    def prompts(self):
        return self.out.count(PROMPT)

    def await_prompts(self, count, timeout):
        end = time.time() + timeout
        while self.prompts() < count and time.time() < end:
            if self.read(0.005) is None:
                break
        return self.prompts() >= count

    def ask(self, command, timeout=60):
        """Runs command; returns what it printed before the next prompt."""
        before = self.prompts()
        mark = len(self.out)
        self.send(command)
        if not self.await_prompts(before + 1, timeout):
            fail("no prompt after %r; output:\n%s" % (command, self.out[mark:].decode(errors="replace")))
        return self.out[mark:].decode(errors="replace")

    def threads(self):
        return len(os.listdir("/proc/%d/task" % self.pid))


def fail(message):
    print("FAILED: " + message)
    # A call that ignored the interrupt may run for days: end the sessions by id.
    for pid in STARTED:
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
    sys.exit(1)


def value_of(text, name):
    found = re.search(r"%s = ([0-9a-f]+)\r?\n" % name, text)
    return found.group(1) if found else None


def interrupt_call(session, name, setup, options):
    session.ask(setup)
    idle = session.threads()
    before = session.prompts()
    mark = len(session.out)
    session.send("clear y; disp(['call' 'ing']); y = denoiseTV(x, 0.1, %s);" % options)
    # The call has begun once the front end has printed; give the core time to
    # spread over its threads.
    end = time.time() + 30
    while b"calling" not in session.out[mark:] and time.time() < end:
        session.read(0.01)
    started = len(session.out)
    time.sleep(0.5)
    while session.read(0):
        pass
    if "'Display', 'iter'" in options and not CHECK_LINE.search(session.out[mark:]):
        fail("%s: no line of the display while the call ran:\n%s" %
             (name, session.out[mark:].decode(errors="replace")))
    if session.prompts() > before:
        fail("%s: the call ended before Ctrl-C:\n%s" % (name, session.out[mark:].decode(errors="replace")))
    busy = session.threads()
    pressed = time.time()
    os.write(session.fd, b"\x03")
    if not session.await_prompts(before + 1, 30):
        fail("%s: no prompt within 30 s of Ctrl-C" % name)
    latency = time.time() - pressed
    printed = session.out[started:].decode(errors="replace")
    assigned = value_of(session.ask("printf('assigned = %d\\n', exist('y'));"), "assigned")
    after = session.threads()
    print("%-26s prompt %.3f s after Ctrl-C; threads %d idle, %d busy, %d after" %
          (name, latency, idle, busy, after))
    if latency > LIMIT:
        fail("%s: the prompt came %.3f s after Ctrl-C (limit %.1f s)" % (name, latency, LIMIT))
    if assigned != "0":
        fail("%s: y was assigned by the interrupted call" % name)
    if after != idle:
        fail("%s: %d threads after the call, %d before" % (name, after, idle))
    if "error:" in printed:
        fail("%s: the interrupt printed an error:\n%s" % (name, printed))


def main():
    octave, mexdir = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as workdir:
        session = Session(octave, mexdir, workdir)
        # Typed lines stay short (readline redraws a long one slowly): the bits
        # of a later call are printed by a script of the session's folder.
        with open(os.path.join(workdir, "tvmex_check_bits.m"), "w") as script:
            script.write("r = denoiseTV(reshape(mod((1:64*48)*37, 101), 64, 48) / 101, 0.1, 'Threads', 3);\n"
                         "printf('check = %s\\n', sprintf('%016x', typecast(r(:), 'uint64')(1:7:end)));\n")
        check = "tvmex_check_bits"
        reference = value_of(session.ask(check), "check")
        if reference is None:
            fail("the reference call printed no bits")
        for name, setup, options in CALLS:
            interrupt_call(session, name, setup, options)
            if value_of(session.ask(check), "check") != reference:
                fail("%s: a call after the interrupt gave other bits" % name)
        os.write(session.fd, b"exit\n")
        os.waitpid(session.pid, 0)

        # SIGTERM: Octave ends the process (saving its workspace, here a
        # throw-away folder) as soon as the call has stopped.
        session = Session(octave, mexdir, workdir)
        before = session.prompts()
        session.send("disp(['call' 'ing']); y = denoiseTV(rand(2048), 0.1, 'Iterations', 2^31 - 1, 'Tolerance', 0);")
        end = time.time() + 30
        while b"calling" not in session.out and time.time() < end:
            session.read(0.01)
        time.sleep(0.5)
        sent = time.time()
        os.kill(session.pid, signal.SIGTERM)
        while time.time() - sent < 30:
            done, status = os.waitpid(session.pid, os.WNOHANG)
            if done:
                break
            session.read(0.005)
        else:
            os.kill(session.pid, signal.SIGKILL)
            os.waitpid(session.pid, 0)
            fail("SIGTERM: octave-cli still running 30 s later")
        latency = time.time() - sent
        print("%-26s octave-cli ended %.3f s after SIGTERM" % ("SIGTERM, 2048x2048", latency))
        if latency > LIMIT:
            fail("SIGTERM: the process ended %.3f s after the signal (limit %.1f s)" % (latency, LIMIT))
    print("denoiseTV interrupts: %d calls stopped by Ctrl-C, one by SIGTERM" % len(CALLS))


if __name__ == "__main__":
    main()
