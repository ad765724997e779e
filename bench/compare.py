#!/usr/bin/env python3
"""Whole checks of pelvar-check beside the minimal client, against the same server.

Each case runs the minimal client (bench/minimal_client: log in, UIDL, one TOP n 0
per new message, QUIT, blocking and sequential) and pelvar-check one after the
other, REPEAT times, and prints the medians of wall time, CPU time (user +
system of the whole process, start-up included) and peak memory (maxrss) and
the ratios pelvar-check / minimal client. An empty C program, linked
statically and dynamically, is timed the same way: what any process costs on
the machine, printed beside the spread of CPU per listed message. Under Wine, pelvar-check.exe is
measured the same way against the same native minimal client; its CPU adds the
wineserver's share of the run.

Driven by bench/run, which builds the programs; see there for the options.
"""
import argparse
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

# (listed, new): nothing new at three sizes, 1,000 new of 100,000, two first checks.
CASES = [(1000, 0), (10000, 0), (100000, 0), (100000, 1000), (20000, 20000), (100000, 100000)]
# Under Wine, the cases that say most at an affordable cost.
WINE_CASES = [(1000, 0), (100000, 0), (100000, 1000), (20000, 20000)]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listing(port, password="secret"):
    """The server's unique-ids in listing order (also warms the server)."""
    with socket.create_connection(("127.0.0.1", port)) as s:
        f = s.makefile("rb")

        def line():
            return f.readline().rstrip(b"\r\n")

        def cmd(c):
            s.sendall(c.encode() + b"\r\n")
            return line()

        line()
        cmd("USER alice")
        cmd("PASS " + password)
        if not cmd("UIDL").startswith(b"+"):
            sys.exit("UIDL refused")
        uids = []
        while True:
            l = line()
            if l == b".":
                break
            uids.append(l.split(b" ", 1)[1])
        cmd("QUIT")
        return uids


def write_seen(path, uids):
    with open(path, "wb") as o:
        o.write(struct.pack("<i", len(uids)))
        for u in uids:
            o.write(struct.pack("<i", len(u)) + u)


def proc_cpu(pid):
    """CPU seconds (user + system) of a running process, 0 when gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


MEASURE = None  # bench-measure, set by main
RESULT = None


def run(argv, env=None, stdout=None, extra_cpu_pid=None):
    """(wall s, cpu s, maxrss KiB, exit status, stderr) of one run of argv."""
    extra0 = proc_cpu(extra_cpu_pid) if extra_cpu_pid else 0.0
    p = subprocess.run([MEASURE, RESULT] + argv, env=env, stdout=stdout, stderr=subprocess.PIPE)
    extra = proc_cpu(extra_cpu_pid) - extra0 if extra_cpu_pid else 0.0
    if p.returncode != 0:
        sys.exit(f"bench-measure failed: {p.stderr.decode(errors='replace')}")
    with open(RESULT) as f:
        wall, cpu, rss, code = f.read().split()
    return float(wall), float(cpu) + extra, int(rss), int(code), p.stderr.decode(errors="replace")


class Bench:
    def __init__(self, a):
        self.a = a
        self.client = tempfile.mkdtemp(prefix="pelvar-bench.", dir=a.client_dir)
        self.items = os.path.join(self.client, "items")
        os.mkdir(self.items)
        self.rows = []
        self.env = dict(os.environ, PELVAR_PASSWORD="secret")
        self.wineserver = None
        if a.wine_exe:
            try:
                with open(a.wineserver_pid) as f:
                    self.wineserver = int(f.read().strip())
            except (OSError, ValueError):
                self.wineserver = None

    def close(self):
        shutil.rmtree(self.client, ignore_errors=True)

    def pelvar_argv(self, exe, port, seen, wine):
        if not wine:
            return [exe, "--server", "127.0.0.1", "--port", str(port), "--user", "alice",
                    "--seen", seen, "--dir", self.items]
        win = lambda p: "Z:" + p.replace("/", "\\")
        return [self.a.wine_run, exe, "--server", "127.0.0.1", "--port", str(port), "--user", "alice",
                "--seen", win(seen), "--dir", win(self.items)]

    def measure(self, server, port, uids, new):
        n = len(uids)
        seen_start = os.path.join(self.client, "seen-start")
        seen = os.path.join(self.client, "seen")
        first = new >= n
        if not first:
            write_seen(seen_start, uids[: n - new])
        wine = self.a.wine_exe and (n, new) in WINE_CASES
        out_path = os.path.join(self.client, "out")
        samples = {"minimal": [], "pelvar": [], "wine": []}

        def prepare():
            for f in os.listdir(self.items):
                os.remove(os.path.join(self.items, f))
            if first:
                if os.path.exists(seen):
                    os.remove(seen)
            else:
                shutil.copyfile(seen_start, seen)

        for _ in range(self.a.repeat):
            w, c, m, rc, err = run([self.a.minimal, "--port", str(port), "--top-last", str(new)],
                                   stdout=subprocess.DEVNULL)
            if rc != 0:
                sys.exit(f"minimal client failed: {err}")
            samples["minimal"].append((w, c, m))
            kinds = [("pelvar", self.a.pelvar, False)]
            if wine:
                kinds.append(("wine", self.a.wine_exe, True))
            for kind, exe, is_wine in kinds:
                prepare()
                with open(out_path, "wb") as out:
                    w, c, m, rc, err = run(self.pelvar_argv(exe, port, seen, is_wine), env=self.env,
                                           stdout=out, extra_cpu_pid=self.wineserver if is_wine else None)
                with open(out_path, "rb") as f:
                    reported = f.read().count(b"\n")
                if rc != 0 or reported != new:
                    sys.exit(f"{kind}: exit {rc}, {reported} reported of {new}: {err}")
                samples[kind].append((w, c, m))

        med = {k: tuple(statistics.median(s[i] for s in v) for i in range(3)) for k, v in samples.items() if v}
        row = {"server": server, "n": n, "new": new, **med}
        self.rows.append(row)
        self.print_row(row)

    @staticmethod
    def case_name(n, new):
        if new == 0:
            return f"{n:,} nothing new"
        if new >= n:
            return f"{n:,} first check"
        return f"{n:,}, {new:,} new"

    def print_row(self, r):
        mw, mc, _ = r["minimal"]
        for kind in ("pelvar", "wine"):
            if kind not in r:
                continue
            w, c, m = r[kind]
            per = c / r["new"] * 1e6 if r["new"] else c / r["n"] * 1e6
            print(f"| {r['server']} | {'pelvar-check.exe (Wine)' if kind == 'wine' else 'pelvar-check'} "
                  f"| {self.case_name(r['n'], r['new'])} | {mw * 1e3:.0f} ms | {w * 1e3:.0f} ms | {w / mw:.2f}x "
                  f"| {mc * 1e3:.1f} ms | {c * 1e3:.1f} ms | {c / mc if mc else 0:.2f}x "
                  f"| {per:.1f} µs/{'new' if r['new'] else 'listed'} | {m / 1024:.1f} MiB |", flush=True)

    def floor(self):
        """Medians of the empty programs' whole-process CPU (static, dynamic), in seconds."""
        out = []
        for exe in (self.a.empty_static, self.a.empty):
            cpu = [run([exe])[1] for _ in range(max(21, 4 * self.a.repeat))]
            out.append(statistics.median(cpu))
        self.floor_cpu = tuple(out)
        print(f"empty C program, whole process: {out[0] * 1e3:.2f} ms of CPU statically linked, "
              f"{out[1] * 1e3:.2f} ms dynamically", flush=True)

    def targets(self):
        print()
        for server in sorted({r["server"] for r in self.rows}):
            rows = {(r["n"], r["new"]): r for r in self.rows if r["server"] == server}

            def say(what, value, limit, ok):
                print(f"target {server}: {what}: {value} ({limit}): {'met' if ok else 'NOT MET'}")

            r = rows.get((100000, 0))
            if r:
                w, c, m = r["pelvar"]
                say("N=100,000 nothing new, wall ratio", f"{w / r['minimal'][0]:.2f}x", "<= 1.05x",
                    w / r["minimal"][0] <= 1.05)
                say("N=100,000 nothing new, CPU", f"{c:.3f} s", "<= 0.05 s", c <= 0.05)
                say("N=100,000 nothing new, peak memory", f"{m / 1024:.1f} MiB", "<= 12 MiB", m / 1024 <= 12)
                if "wine" in r:
                    ww = r["wine"][0] / r["minimal"][0]
                    say("Wine, N=100,000 nothing new, wall ratio", f"{ww:.2f}x", "<= 2x", ww <= 2)
            r = rows.get((100000, 1000))
            if r:
                ratio = r["pelvar"][0] / r["minimal"][0]
                say("1,000 new of 100,000, wall ratio", f"{ratio:.2f}x", "<= 1.0x", ratio <= 1.0)
                base = rows.get((100000, 0))
                if base:
                    per = (r["pelvar"][1] - base["pelvar"][1]) / 1000 * 1e6
                    say("1,000 new of 100,000, CPU per new message", f"{per:.0f} µs", "<= 80 µs", per <= 80)
            for n in (20000, 100000):
                r = rows.get((n, n))
                if r:
                    ratio = r["pelvar"][0] / r["minimal"][0]
                    per = r["pelvar"][1] / n * 1e6
                    say(f"first check of {n:,}, wall ratio", f"{ratio:.2f}x", "<= 0.9x", ratio <= 0.9)
                    say(f"first check of {n:,}, CPU per message", f"{per:.0f} µs", "<= 80 µs", per <= 80)
            per = [rows[(n, 0)]["pelvar"][1] / n for n in (1000, 10000, 100000) if (n, 0) in rows]
            if len(per) >= 2:
                spread = max(per) / min(per)
                say("CPU per listed message across sizes", f"{min(per) * 1e6:.2f}..{max(per) * 1e6:.2f} µs, "
                    f"spread {spread:.2f}", "<= 1.5", spread <= 1.5)
                if getattr(self, "floor_cpu", None):
                    # What the spread can be at best: a process that does
                    # nothing at the smallest size, against the largest.
                    fs, fd = self.floor_cpu
                    small = min(n for n in (1000, 10000, 100000) if (n, 0) in rows)
                    best = (fs / small) / min(per)
                    above = [max(rows[(n, 0)]["pelvar"][1] - fd, 1e-9) / n
                             for n in (1000, 10000, 100000) if (n, 0) in rows]
                    print(f"floor {server}: an empty static program alone is {fs / small * 1e6:.2f} µs per listed "
                          f"message at {small:,} ({fs * 1e3:.2f} ms; dynamic {fd * 1e3:.2f} ms), a spread of "
                          f"{best:.2f} against {min(per) * 1e6:.2f} µs; above the dynamic program's cost the "
                          f"check's spread is {max(above) / min(above):.2f}")


def grow_mailbox(a, server, target, have, place, dovecot_dir=None, own=False):
    """Adds messages have+1..target to the server's mailbox."""
    if target <= have:
        return
    argv = [sys.executable, a.make_mailbox, "-n", str(target - have), "--start", str(have + 1)]
    if server == "dovecot":
        argv += ["--maildir", place] + ([] if own else ["--owner", "5025:5025"])
    else:
        argv += ["--files", place]
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    if own:
        # The project's Dovecot gives mail written in bulk back to its mail user.
        subprocess.run(["bash", a.dovecot, "own", dovecot_dir], check=True, capture_output=True)


def bench_server(a, b, server, work):
    port = free_port()
    proc = None
    if server == "dovecot":
        d = os.path.join(work, "dovecot")
        r = subprocess.run(["bash", a.dovecot, "start", d, str(port)], capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("dovecot did not start:\n" + r.stdout + r.stderr)
        # The project's fixture names its maildir; the shared script has a fixed one.
        r = subprocess.run(["bash", a.dovecot, "maildir", d, "alice"], capture_output=True, text=True)
        own = r.returncode == 0 and r.stdout.strip() != ""
        place = r.stdout.strip() if own else os.path.join(d, "mail", "alice", "Maildir")
    else:
        own, d = False, None
        place = os.path.join(work, "mailbox")
        os.mkdir(place)
        port_file = os.path.join(work, "port")
        proc = subprocess.Popen([a.pop3d, "--mailbox", place, "--port", str(port), "--port-file", port_file,
                                 "--lifetime", "7200"]
                                + (["--capa", "TOP,UIDL,USER"] if a.server_sequential else []))
        for _ in range(100):
            if os.path.exists(port_file):
                break
            time.sleep(0.1)
    try:
        have = 0
        for n in sorted({n for n, _ in CASES if n in a.sizes}):
            grow_mailbox(a, server, n, have, place, d, own)
            have = n
            uids = listing(port)
            if len(uids) != n:
                sys.exit(f"{server}: {len(uids)} messages listed, {n} expected")
            for cn, new in CASES:
                if cn == n and (new == 0 or new < n or a.first_checks):
                    b.measure(server, port, uids, new)
    finally:
        if server == "dovecot":
            subprocess.run(["bash", a.dovecot, "stop", os.path.join(work, "dovecot")], capture_output=True)
        elif proc:
            proc.terminate()
            proc.wait()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pelvar", required=True)
    p.add_argument("--minimal", required=True)
    p.add_argument("--measure", required=True)
    p.add_argument("--pop3d", required=True)
    p.add_argument("--empty", required=True, help="an empty C program, dynamically linked")
    p.add_argument("--empty-static", required=True, help="the same, statically linked")
    p.add_argument("--dovecot", required=True)
    p.add_argument("--make-mailbox", required=True)
    p.add_argument("--wine-exe", default="")
    p.add_argument("--wine-run", default="")
    p.add_argument("--wineserver-pid", default="")
    p.add_argument("--servers", default="dovecot test-server")
    p.add_argument("--sizes", default="1000 10000 20000 100000")
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--no-first-checks", dest="first_checks", action="store_false")
    p.add_argument("--server-sequential", action="store_true",
                   help="the test server lists no PIPELINING, so heads are asked for one by one")
    p.add_argument("--client-dir", default=None)
    a = p.parse_args()
    a.sizes = {int(s) for s in a.sizes.split()}
    work = tempfile.mkdtemp(prefix="pelvar-bench-srv.")
    os.chmod(work, 0o755)  # Dovecot's mail processes run as another user
    b = Bench(a)
    global MEASURE, RESULT
    MEASURE, RESULT = a.measure, os.path.join(b.client, "measured")
    fs = subprocess.run(["df", "-T", b.client], capture_output=True, text=True).stdout.split("\n")[1].split()[1]
    print(f"client files on {fs}; {os.cpu_count()} CPUs; medians of {a.repeat}")
    b.floor()
    print("| Server | Client | Case | minimal wall | wall | ratio | minimal CPU | CPU | ratio | CPU per message | peak memory |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    try:
        for server in a.servers.split():
            bench_server(a, b, server, work)
        b.targets()
    finally:
        b.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
