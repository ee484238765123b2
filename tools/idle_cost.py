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

Usage: idle_cost.py PROGRAM PROBE [SECONDS] [--scales 1,32] [--modes shown,hidden]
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
    """{tid: (comm, cpu_seconds, context_switches, cpu_ticks)}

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
        tasks[tid] = (comm, ran, switches, ticks)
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


def measure(args, env, scales, mode, xvfb_pid, ptys_all):
    ports = free_ports(scales)
    write_settings(env["APPDATA"], ptys_all[:scales], ports)
    cmd = [args.program, "--renderer", "opengl"] + (["--tray"] if mode == "hidden" else [])
    proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        want = "hidden" if mode == "hidden" else "visible"
        ok = wait_for(lambda: all(listening(p) for p in ports), 15, 0.1) and \
            wait_for(lambda: window_state(env) == want, 15, 0.1)
        if not ok:
            return {"error": f"did not settle ({window_state(env)})"}
        time.sleep(3)  # start-up work (first scans, trims) is not idle cost
        before, x_before, t0 = sample(proc.pid), process_cpu(xvfb_pid), time.monotonic()
        p_before = proc_ticks(proc.pid)
        time.sleep(args.seconds)
        after, x_after, t1 = sample(proc.pid), process_cpu(xvfb_pid), time.monotonic()
        p_after = proc_ticks(proc.pid)
        anon, heap, rss = private_memory(proc.pid)
        elapsed = t1 - t0
        groups = {}
        live_ticks = 0
        for tid, (comm, ran, switches, ticks) in after.items():
            b = before.get(tid, (comm, 0.0, 0, 0))
            g = groups.setdefault(thread_group(comm), [0.0, 0, 0])
            g[0] += ran - b[1]
            g[1] += switches - b[2]
            g[2] += 1
            live_ticks += ticks - b[3]
        # Threads that ended meanwhile (the scans' tasks) are known only by
        # the process's tick count.
        ended = max(0, (p_after - p_before) - live_ticks) / HZ
        if ended > 0:
            groups["(ended tasks)"] = [ended, 0, 0]
        total_cpu = 100.0 * sum(g[0] for g in groups.values()) / elapsed
        total_switches = sum(g[1] for g in groups.values()) / elapsed
        return {
            "cpu": total_cpu, "xvfb_cpu": 100.0 * (x_after - x_before) / elapsed,
            "switches": total_switches, "switches_per_scale": total_switches / scales,
            "anon_mb": anon / 1024, "heap_mb": heap / 1024, "rss_mb": rss / 1024, "threads": len(after),
            "groups": {k: (100.0 * v[0] / elapsed, v[1] / elapsed, v[2]) for k, v in sorted(groups.items())},
        }
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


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
    args = p.parse_args()
    args.program = os.path.abspath(args.program)
    args.probe = os.path.abspath(args.probe)

    tmp = tempfile.mkdtemp(prefix="kantar-idle-")
    xvfb, display = start_xvfb(tmp)
    env = dict(os.environ, DISPLAY=display, APPDATA=tmp, XDG_CONFIG_HOME=tmp, HOME=tmp, NO_AT_BRIDGE="1")
    trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    masters, names = [], []
    try:
        if not wait_for(lambda: tray_owned(env), 10, 0.05):
            sys.exit("trayer did not start")
        scale_counts = [int(s) for s in args.scales.split(",")]
        for _ in range(max(scale_counts)):
            m, s = os.openpty()
            masters.append(m)
            names.append(os.ttyname(s))
            # The program refuses a port another process holds open; the pty
            # lives on with its master, so the slave is closed here.
            os.close(s)
        for scales in scale_counts:
            for mode in args.modes.split(","):
                r = measure(args, env, scales, mode, xvfb.pid, names)
                print(f"== {scales} scale(s), window {mode}, {args.seconds:.0f} s")
                if "error" in r:
                    print("   error:", r["error"])
                    continue
                print(f"   program {r['cpu']:.3f} % of a core   Xvfb {r['xvfb_cpu']:.3f} %   "
                      f"threads {r['threads']}")
                print(f"   context switches {r['switches']:.0f}/s, {r['switches_per_scale']:.1f}/s per scale")
                print(f"   private (anonymous) {r['anon_mb']:.1f} MB (heap {r['heap_mb']:.1f} MB), "
                      f"resident {r['rss_mb']:.1f} MB")
                for name, (cpu, sw, n) in r["groups"].items():
                    print(f"     {name:<16} x{n:<3} cpu {cpu:6.3f} %   switches {sw:8.1f}/s")
                sys.stdout.flush()
        if args.first_frames > 0:
            for label, extra in (("automatic check", []), ("--renderer opengl", ["--renderer", "opengl"])):
                t = first_frames(args, env, extra, args.first_frames)
                shown = " ".join(f"{x:.3f}" for x in t)
                med = f"{statistics.median(t):.3f} s" if t else "none"
                print(f"== exec -> first painted frame, {label}: median {med} ({shown})")
    finally:
        for fd in masters:
            os.close(fd)
        trayer.terminate()
        xvfb.terminate()
        trayer.wait()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
