#!/usr/bin/env python3
"""Idle cost of the program, measured in one run (called by tools/idle_cost.sh).

Under a private Xvfb with a tray host (trayer), for 1 and 32 scales whose
serial workers read ptys (connected, no telegrams) and whose HTTP servers
listen: the window shown and hidden in the tray, each for SECONDS (default 20)
after it settled. Prints per run the CPU share of one core per thread group
(from /proc/PID/task/*/schedstat), context switches per second per thread group and
per scale (/proc/PID/task/*/status), private (anonymous) memory
(/proc/PID/smaps_rollup) and the X server's CPU share; then exec -> first
painted frame, the median of 5 starts with the automatic renderer check and
with "--renderer opengl" (first_frame_probe). Everything runs on 127.0.0.1 in
a temporary settings folder; nothing outside it is touched.

With --wine EXE (tools/idle_cost_wine.sh sets it up) the same runs measure
the Windows program under wine in the prefix of WINEPREFIX, on the display
given by --display (its tray host and wine's desktop already running): the
scales' ptys are linked as the prefix's COM ports, the settings folder is an
APPDATA inside drive C:, and besides the program's threads the run shows the
CPU of wineserver and of the prefix's other processes (explorer draws the
tray icon). The Linux program then runs only as --linux-runs says (default
32 scales hidden), for the ratio of the two. Under wine a thread's context
switches count its wineserver calls too, so after each window strace counts
for --wine-strace seconds (default 10) the returns from waits of the GUI,
serial, HTTP and file-log threads: their wake-ups.

Usage: idle_cost.py PROGRAM PROBE [SECONDS] [--scales 1,32] [--modes shown,hidden]
                    [--wine EXE --display :N --xvfb-pid PID] [--linux-runs 32:hidden]
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HZ = os.sysconf("SC_CLK_TCK")
TITLE = "PAVRON Kantar Programı"


def start_xvfb(tmp):
    r, w = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-br", "-noreset"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    data = b""
    deadline = time.monotonic() + 10
    while not data.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(r, 16)
        if not chunk:
            break
        data += chunk
    os.close(r)
    if not data.strip():
        proc.kill()
        sys.exit("Xvfb did not start")
    return proc, ":" + data.decode().strip()


def wait_for(pred, limit, step=0.02):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if pred():
            return True
        time.sleep(step)
    return False


def tray_owned(env):
    out = subprocess.run(["xdotool", "search", "--classname", "trayer"], env=env, capture_output=True, text=True)
    return out.returncode == 0 and out.stdout.strip() != ""


def free_ports(n):
    socks, ports = [], []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def config(port_name, http_port):
    return {
        "port_name": port_name, "baud_rate": 9600, "data_bits": 8, "parity": "None", "stop_bits": 1,
        "flow_control": "None", "read_timeout_ms": 1000, "stale_after_ms": 5000, "retry_interval_ms": 3000,
        "auto_reconnect": True, "auto_start_serial": True, "auto_start_http": True, "max_frame_bytes": 18,
        "delimiter": "LF", "valid_prefixes": "J@BAC", "value_start": 2, "value_end": 8,
        "encoding": "Windows-1254", "http_host": "127.0.0.1", "http_port": http_port, "file_log_serial": False,
        "log_retention_days": 30, "close_to_tray": True,
    }


def write_settings(appdata, ptys, ports):
    root = os.path.join(appdata, "Merovix")
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(os.path.join(root, "scales"))
    profiles = []
    for i, (slave, port) in enumerate(zip(ptys, ports), start=1):
        path = os.path.join(root, "config.json") if i == 1 else os.path.join(root, "scales", f"{i}.json")
        with open(path, "w") as f:
            json.dump(config(slave, port), f, indent=2)
        profiles.append({"id": i, "name": f"Kantar {i}"})
    with open(os.path.join(root, "profiles.json"), "w") as f:
        json.dump({"profiles": profiles, "next_id": len(ptys) + 1}, f, indent=2)


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2) as s:
            s.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
            return s.recv(16).startswith(b"HTTP/1.1")
    except OSError:
        return False


def window_state(env):
    """'visible', 'hidden' or None (no window)."""
    out = subprocess.run(["xdotool", "search", "--name", "^" + TITLE + "$"], env=env, capture_output=True,
                         text=True)
    if out.returncode != 0 or not out.stdout.strip():
        return None
    vis = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + TITLE + "$"], env=env,
                         capture_output=True, text=True)
    return "visible" if vis.returncode == 0 and vis.stdout.strip() else "hidden"


def thread_group(comm):
    return re.sub(r"[-:_]?\d+$", "", comm) or comm


def sample(pid):
    """{tid: (comm, cpu_seconds, context_switches, cpu_ticks, voluntary_switches)}

    CPU time per thread comes from schedstat (nanoseconds the scheduler ran
    it); the tick counts of stat charge a whole tick to whoever runs when it
    strikes, which is too coarse for threads that wake for microseconds."""
    tasks = {}
    base = f"/proc/{pid}/task"
    for tid in os.listdir(base):
        try:
            with open(f"{base}/{tid}/stat") as f:
                stat = f.read()
            with open(f"{base}/{tid}/status") as f:
                status = f.read()
            with open(f"{base}/{tid}/schedstat") as f:
                ran = int(f.read().split()[0]) / 1e9
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        ticks = int(fields[11]) + int(fields[12])
        switches = sum(int(m) for m in re.findall(r"(?:voluntary|nonvoluntary)_ctxt_switches:\s+(\d+)", status))
        # A sleeping thread that wakes and sleeps again switches once of its
        # own will; preemption by a busy machine adds involuntary ones.
        voluntary = int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", status, re.M).group(1))
        tasks[tid] = (comm, ran, switches, ticks, voluntary)
    return tasks


def process_cpu(pid):
    """CPU seconds of every live thread (schedstat)."""
    return sum(t[1] for t in sample(pid).values())


def proc_ticks(pid):
    """Ticks of the whole process, threads that already ended included."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def private_memory(pid):
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            m = re.match(r"(\w+):\s+(\d+) kB", line)
            if m:
                values[m.group(1)] = int(m.group(2))
    heap = 0
    with open(f"/proc/{pid}/smaps") as f:
        current = None
        for line in f:
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                current = line.split()[-1] if len(line.split()) >= 6 else ""
            elif line.startswith("Anonymous:") and current == "[heap]":
                heap += int(line.split()[1])
    return values.get("Anonymous", 0), heap, values.get("Rss", 0)


def all_pids():
    return [int(n) for n in os.listdir("/proc") if n.isdigit()]


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


class Wine:
    """The Windows program in a wine prefix: a folder in drive C: holds a copy
    of it and its APPDATA, the scales' ptys are the prefix's COM ports."""

    FIRST_COM = 1

    def __init__(self, exe, prefix):
        self.prefix = os.path.abspath(prefix)
        self.root = os.path.join(self.prefix, "drive_c", "kantar-idle")
        self.windows_root = "C:\\kantar-idle"
        os.makedirs(self.root, exist_ok=True)
        shutil.copyfile(exe, os.path.join(self.root, "pavron-kantar.exe"))
        self.environ_tag = b"WINEPREFIX=" + self.prefix.encode()
        # wineserver works in /tmp/.wine-UID/server-DEV-INODE of its prefix.
        st = os.stat(self.prefix)
        self.server_dir = f"server-{st.st_dev:x}-{st.st_ino:x}"

    def settings(self, ptys, ports):
        names = []
        for n, pty in enumerate(ptys, start=self.FIRST_COM):
            link = os.path.join(self.prefix, "dosdevices", f"com{n}")
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(pty, link)
            names.append(f"COM{n}")
        write_settings(self.root, names, ports)

    def command(self, extra):
        # wine takes APPDATA from its own profile, not from the environment:
        # cmd sets it for the program.
        return ["wine", "cmd", "/c", "set", f"APPDATA={self.windows_root}&&",
                self.windows_root + "\\pavron-kantar.exe"] + extra

    def program_pid(self):
        """The program's own process (not the cmd that started it)."""
        for pid in all_pids():
            argv0 = read_bytes(f"/proc/{pid}/cmdline").split(b"\0")[0].lower()
            if argv0.endswith(b"kantar-idle\\pavron-kantar.exe"):
                return pid
        return None

    def server_pid(self):
        for pid in all_pids():
            try:
                cwd = os.readlink(f"/proc/{pid}/cwd")
            except OSError:
                continue
            if cwd.endswith("/" + self.server_dir) and read_bytes(f"/proc/{pid}/comm").startswith(b"wineserver"):
                return pid
        return None

    def processes(self):
        """{pid: name} of the prefix's other wine processes (explorer, services...)."""
        out = {}
        for pid in all_pids():
            if b"\0" + self.environ_tag + b"\0" not in b"\0" + read_bytes(f"/proc/{pid}/environ") + b"\0":
                continue
            # Only wine's own: their command line starts with a Windows path.
            argv0 = read_bytes(f"/proc/{pid}/cmdline").split(b"\0")[0].decode(errors="replace")
            if re.match(r"^[A-Za-z]:\\", argv0):
                out[pid] = re.split(r"[\\/]", argv0)[-1]
        return out


GUI_GROUP = "GUI (main thread)"


def groups_between(pid, before, after):
    """{group: [cpu s, switches, threads, voluntary switches, most voluntary of one thread, threads that woke]}

    The main thread runs the window and the fleet update: a group of its own,
    apart from the unnamed helpers that share its name."""
    groups = {}
    for tid, (comm, ran, switches, ticks, voluntary) in after.items():
        b = before.get(tid, (comm, 0.0, 0, 0, 0))
        g = groups.setdefault(GUI_GROUP if int(tid) == pid else thread_group(comm), [0.0, 0, 0, 0, 0, 0])
        g[0] += ran - b[1]
        g[1] += switches - b[2]
        g[2] += 1
        g[3] += voluntary - b[4]
        g[4] = max(g[4], voluntary - b[4])
        g[5] += voluntary > b[4]
    return groups


def others_cpu(pids):
    """{pid: CPU seconds} of processes whose threads may end meanwhile: by the
    whole process's ticks, which keep what ended threads ran."""
    out = {}
    for pid in pids:
        try:
            out[pid] = proc_ticks(pid) / HZ
        except OSError:
            pass
    return out


def wine_wakes(pid, tasks, seconds):
    """{group: [wakes, threads, most of one thread]} per second, from strace.

    A wine thread that waits tells wineserver and reads its wake-up, 16 bytes,
    from a pipe of its own; every other server answer is longer. So the 16-byte
    reads are the thread's returns from waits, whatever server calls it makes
    around them, which /proc's context switches count too."""
    wanted = {tid: GUI_GROUP if int(tid) == pid else thread_group(t[0]) for tid, t in tasks.items()}
    wanted = {tid: g for tid, g in wanted.items() if g in IDLE_GROUPS or g == GUI_GROUP}
    out_dir = tempfile.mkdtemp(prefix="kantar-wakes-")
    cmd = ["strace", "-qq", "-ff", "-e", "trace=read", "-o", os.path.join(out_dir, "t")]
    for tid in wanted:
        cmd += ["-p", str(tid)]
    tracer = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    tracer.send_signal(signal.SIGINT)
    tracer.wait()
    groups = {}
    for tid, g in wanted.items():
        try:
            with open(os.path.join(out_dir, f"t.{tid}")) as f:
                n = sum(1 for line in f if re.search(r", 16\) = 16$", line.rstrip()))
        except OSError:
            n = 0
        e = groups.setdefault(g, [0, 0, 0])
        e[0] += n / seconds
        e[1] += 1
        e[2] = max(e[2], n / seconds)
    shutil.rmtree(out_dir, ignore_errors=True)
    return groups


def measure(args, env, scales, mode, xvfb_pid, ptys_all, wine=None):
    ports = free_ports(scales)
    extra = ["--renderer", "opengl"] + (["--tray"] if mode == "hidden" else [])
    if wine:
        wine.settings(ptys_all[:scales], ports)
        cmd = wine.command(extra)
    else:
        write_settings(env["APPDATA"], ptys_all[:scales], ports)
        cmd = [args.program] + extra
    proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    pid = proc.pid
    limit = 60 if wine else 15
    try:
        want = "hidden" if mode == "hidden" else "visible"
        if wine:
            if not wait_for(lambda: wine.program_pid() is not None, limit, 0.1):
                return {"error": "the program's process did not appear"}
            pid = wine.program_pid()
        ok = wait_for(lambda: all(listening(p) for p in ports), limit, 0.1) and \
            wait_for(lambda: window_state(env) == want, limit, 0.1)
        if not ok:
            return {"error": f"did not settle ({window_state(env)})"}
        time.sleep(3)  # start-up work (first scans, trims) is not idle cost
        server = wine.server_pid() if wine else None
        others = {p: n for p, n in wine.processes().items() if p not in (pid, server)} if wine else {}
        before, x_before, t0 = sample(pid), process_cpu(xvfb_pid), time.monotonic()
        p_before = proc_ticks(pid)
        s_before = process_cpu(server) if server else 0.0
        o_before = others_cpu(others)
        time.sleep(args.seconds)
        after, x_after, t1 = sample(pid), process_cpu(xvfb_pid), time.monotonic()
        p_after = proc_ticks(pid)
        s_after = process_cpu(server) if server else 0.0
        o_after = others_cpu(others)
        anon, heap, rss = private_memory(pid)
        elapsed = t1 - t0
        # After the CPU window: tracing costs CPU of its own.
        wakes = wine_wakes(pid, after, args.wine_strace) if wine and args.wine_strace > 0 else None
        groups = groups_between(pid, before, after)
        live_ticks = sum(t[3] - before.get(tid, (0, 0, 0, 0, 0))[3] for tid, t in after.items())
        # Threads that ended meanwhile (the scans' tasks) are known only by
        # the process's tick count.
        ended = max(0, (p_after - p_before) - live_ticks) / HZ
        if ended > 0:
            groups["(ended tasks)"] = [ended, 0, 0, 0, 0, 0]
        total_cpu = 100.0 * sum(g[0] for g in groups.values()) / elapsed
        total_switches = sum(g[1] for g in groups.values()) / elapsed
        other_named = {}
        for p, cpu in o_after.items():
            if p in o_before:
                name = others[p]
                other_named[name] = other_named.get(name, 0.0) + 100.0 * (cpu - o_before[p]) / elapsed
        return {
            "cpu": total_cpu, "xvfb_cpu": 100.0 * (x_after - x_before) / elapsed,
            "server_cpu": 100.0 * (s_after - s_before) / elapsed if server else None,
            "others": dict(sorted(other_named.items())), "wakes": wakes,
            "switches": total_switches, "switches_per_scale": total_switches / scales,
            "anon_mb": anon / 1024, "heap_mb": heap / 1024, "rss_mb": rss / 1024, "threads": len(after),
            "groups": {k: (100.0 * v[0] / elapsed, v[1] / elapsed, v[2], v[3] / elapsed, v[4] / elapsed, v[5])
                       for k, v in sorted(groups.items())},
        }
    finally:
        stop(proc, pid if wine else None)


def stop(proc, program_pid):
    """Ends the program (under wine: its own process, then the cmd that waits for it)."""
    if program_pid:
        try:
            os.kill(program_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        if not wait_for(lambda: not os.path.exists(f"/proc/{program_pid}"), 10, 0.05):
            try:
                os.kill(program_pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    if program_pid:
        wait_for(lambda: not os.path.exists(f"/proc/{program_pid}"), 10, 0.05)


def wine_baseline(args, wine):
    """wineserver and the prefix's processes with no program running."""
    server = wine.server_pid()
    others = wine.processes()
    others.pop(server, None)
    s_before, o_before, t0 = process_cpu(server) if server else 0.0, others_cpu(others), time.monotonic()
    time.sleep(args.seconds)
    s_after, o_after, t1 = process_cpu(server) if server else 0.0, others_cpu(others), time.monotonic()
    named = {}
    for p, cpu in o_after.items():
        if p in o_before:
            named[others[p]] = named.get(others[p], 0.0) + 100.0 * (cpu - o_before[p]) / (t1 - t0)
    return 100.0 * (s_after - s_before) / (t1 - t0) if server else None, dict(sorted(named.items()))


def report(label, r, seconds):
    print(f"== {label}, {seconds:.0f} s")
    if "error" in r:
        print("   error:", r["error"])
        return
    line = f"   program {r['cpu']:.3f} % of a core   Xvfb {r['xvfb_cpu']:.3f} %   threads {r['threads']}"
    if r["server_cpu"] is not None:
        line += f"   wineserver {r['server_cpu']:.3f} %"
    print(line)
    if r["others"]:
        print("   other wine processes: " + ", ".join(f"{n} {c:.3f} %" for n, c in r["others"].items()))
    print(f"   context switches {r['switches']:.0f}/s, {r['switches_per_scale']:.1f}/s per scale")
    print(f"   private (anonymous) {r['anon_mb']:.1f} MB (heap {r['heap_mb']:.1f} MB), "
          f"resident {r['rss_mb']:.1f} MB")
    if r.get("wakes"):
        print("   wake-ups (returns from waits, strace, after the window): " + ", ".join(
            f"{g} x{n} {w:.2f}/s (one at most {m:.2f}/s)" for g, (w, n, m) in sorted(r["wakes"].items())))
    for name, (cpu, sw, n, wakes, most, woke) in r["groups"].items():
        print(f"     {name:<17} x{n:<3} cpu {cpu:6.3f} %   switches {sw:7.1f}/s   voluntary {wakes:7.1f}/s "
              f"({woke} thread(s) switched, one at most {most:.1f}/s)")
    sys.stdout.flush()


# Thread groups that must sleep while nothing happens, and the most wake-ups
# a second one of their threads may make.
IDLE_GROUPS = ("seri", "http", "dosya-log")
IDLE_MOST_WAKES = 1.0
WINE_CPU_RATIO = 3.0


def goals(results):
    """Prints whether the wine goals hold; results: {(platform, scales, mode): r}."""
    print("== goals under wine")
    for (platform, scales, mode), r in results.items():
        if platform != "wine" or "error" in r:
            continue
        for name in IDLE_GROUPS:
            g = r["groups"].get(name)
            if g is None:
                print(f"   {scales} scale(s) {mode}: no '{name}' threads")
                continue
            if r.get("wakes") and name in r["wakes"]:
                w = r["wakes"][name]
                verdict = "holds" if w[2] <= IDLE_MOST_WAKES else "MISSED"
                print(f"   {scales} scale(s) {mode}: '{name}' x{w[1]} at most {w[2]:.2f} wake-ups/s per thread "
                      f"(goal <= {IDLE_MOST_WAKES:.0f}): {verdict}; voluntary switches at most {g[4]:.2f}/s")
                continue
            # Under wine every server call that waits for its answer is a
            # switch too: more than the goal is a wake that calls the server
            # often, or more wakes; strace tells which.
            verdict = "holds" if g[4] <= IDLE_MOST_WAKES else "over (wakes plus their wineserver calls)"
            print(f"   {scales} scale(s) {mode}: '{name}' x{g[2]} at most {g[4]:.2f} voluntary switches/s per "
                  f"thread (goal <= {IDLE_MOST_WAKES:.0f} wake-up/s): {verdict}")
    w, l = results.get(("wine", 32, "hidden")), results.get(("linux", 32, "hidden"))
    if w and l and "error" not in w and "error" not in l:
        ratio = w["cpu"] / l["cpu"] if l["cpu"] > 0 else float("inf")
        verdict = "holds" if ratio <= WINE_CPU_RATIO else "MISSED"
        print(f"   32 scales hidden: wine {w['cpu']:.3f} % / Linux {l['cpu']:.3f} % = {ratio:.2f}x "
              f"(goal <= {WINE_CPU_RATIO:.0f}x): {verdict}")
        if l["cpu"] > 0 and w["server_cpu"] is not None:
            both = w["cpu"] + w["server_cpu"]
            print(f"   with wineserver's {w['server_cpu']:.3f} %: {both:.3f} % = {both / l['cpu']:.2f}x")


def first_frames(args, env, renderer_args, runs=5):
    write_settings(env["APPDATA"], [""], free_ports(1))
    times = []
    for _ in range(runs):
        out = subprocess.run([args.probe, TITLE, args.program] + renderer_args, env=env, capture_output=True,
                             text=True)
        m = re.search(r"first_frame=([0-9.]+)", out.stdout)
        if m:
            times.append(float(m.group(1)))
    return times


def main():
    p = argparse.ArgumentParser()
    p.add_argument("program")
    p.add_argument("probe")
    p.add_argument("seconds", nargs="?", type=float, default=20.0)
    p.add_argument("--scales", default="1,32")
    p.add_argument("--modes", default="shown,hidden")
    p.add_argument("--first-frames", type=int, default=5)
    p.add_argument("--wine", metavar="EXE", help="the Windows program, run under wine in WINEPREFIX")
    p.add_argument("--display", help="a running display with a tray host (else a private Xvfb is started)")
    p.add_argument("--xvfb-pid", type=int, help="the X server of --display, for its CPU")
    p.add_argument("--wine-strace", type=float, default=10.0,
                   help="with --wine: seconds of strace after each window to count wake-ups (0: none)")
    p.add_argument("--linux-runs", default=None,
                   help="with --wine: the Linux runs as SCALES:MODE,... (default 32:hidden; 'none')")
    args = p.parse_args()
    args.program = os.path.abspath(args.program)
    args.probe = os.path.abspath(args.probe)
    if args.display and not args.xvfb_pid:
        sys.exit("--display needs --xvfb-pid")
    wine = None
    if args.wine:
        if not os.environ.get("WINEPREFIX"):
            sys.exit("--wine needs WINEPREFIX (tools/idle_cost_wine.sh makes one)")
        wine = Wine(args.wine, os.environ["WINEPREFIX"])
        if args.wine_strace > 0 and not shutil.which("strace"):
            print("no strace: wake-ups under wine are not counted, only context switches")
            args.wine_strace = 0

    scale_counts = [int(s) for s in args.scales.split(",")]
    modes = args.modes.split(",")
    runs = []
    if wine:
        linux = args.linux_runs if args.linux_runs is not None else "32:hidden"
        if linux != "none":
            runs += [("linux", int(r.split(":")[0]), r.split(":")[1]) for r in linux.split(",")]
        runs += [("wine", n, m) for n in scale_counts for m in modes]
    else:
        runs += [("linux", n, m) for n in scale_counts for m in modes]

    tmp = tempfile.mkdtemp(prefix="kantar-idle-")
    owned = []
    if args.display:
        display, xvfb_pid = args.display, args.xvfb_pid
    else:
        xvfb, display = start_xvfb(tmp)
        owned.append(xvfb)
        xvfb_pid = xvfb.pid
    env = dict(os.environ, DISPLAY=display, APPDATA=tmp, XDG_CONFIG_HOME=tmp, HOME=tmp, NO_AT_BRIDGE="1")
    if not args.display:
        owned.append(subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request"],
                                      env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    masters, names = [], []
    try:
        if not wait_for(lambda: tray_owned(env), 10, 0.05):
            sys.exit("no tray host")
        for _ in range(max(n for _, n, _ in runs)):
            m, s = os.openpty()
            masters.append(m)
            names.append(os.ttyname(s))
            # The program refuses a port another process holds open; the pty
            # lives on with its master, so the slave is closed here.
            os.close(s)
        if wine:
            server, others = wine_baseline(args, wine)
            shown = ", ".join(f"{n} {c:.3f} %" for n, c in others.items())
            print(f"== wine prefix with no program, {args.seconds:.0f} s: wineserver "
                  f"{server if server is not None else float('nan'):.3f} %; {shown}")
        results = {}
        for platform, scales, mode in runs:
            r = measure(args, env, scales, mode, xvfb_pid, names, wine if platform == "wine" else None)
            results[(platform, scales, mode)] = r
            label = "Windows program under wine" if platform == "wine" else "Linux program"
            report(f"{label}: {scales} scale(s), window {mode}", r, args.seconds)
        if wine:
            goals(results)
        if args.first_frames > 0 and not wine:
            for label, extra in (("automatic check", []), ("--renderer opengl", ["--renderer", "opengl"])):
                t = first_frames(args, env, extra, args.first_frames)
                shown = " ".join(f"{x:.3f}" for x in t)
                med = f"{statistics.median(t):.3f} s" if t else "none"
                print(f"== exec -> first painted frame, {label}: median {med} ({shown})")
    finally:
        for fd in masters:
            os.close(fd)
        for proc in reversed(owned):
            proc.terminate()
            proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
