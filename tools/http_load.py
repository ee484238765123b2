#!/usr/bin/env python3
"""HTTP load on the program beside nginx, in one run (called by tools/http_load.sh).

One request per connection (wrk with "Connection: close"), GET /, at 1, 8 and
32 clients, each point RUNS times for SECONDS, nginx and the program taking
turns, so both meet the same machine. nginx runs with one worker process and
a fixed answer, from its own configuration and prefix in a temporary folder.
The program runs itself with one scale (serial worker connected to a pty, no
telegrams) hidden in the tray under a private Xvfb with a tray host, as
tools/idle_cost.py starts it. The servers (and their X server) are pinned to
SERVER_CPUS, wrk to CLIENT_CPUS. Everything listens on 127.0.0.1 and is
stopped before the script ends.

Usage: http_load.py PROGRAM [--seconds 5] [--runs 3] [--clients 1,8,32]
                    [--server-cpus 0-3] [--client-cpus 4-7] [--mode hidden|shown]
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import idle_cost  # noqa: E402  (the program's start-up helpers)

NGINX_CONF = """\
daemon off;
master_process off;
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    client_body_temp_path {prefix}/body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    server {{
        listen 127.0.0.1:{port};
        location = / {{
            default_type text/plain;
            return 200 "0";
        }}
    }}
}}
"""


def to_us(text):
    m = re.match(r"([0-9.]+)(us|ms|s)$", text)
    if not m:
        raise ValueError(text)
    return float(m.group(1)) * {"us": 1.0, "ms": 1000.0, "s": 1e6}[m.group(2)]


def run_wrk(args, port, clients):
    threads = min(clients, 4)
    cmd = ["taskset", "-c", args.client_cpus, "wrk", "-t", str(threads), "-c", str(clients), "-d",
           f"{args.seconds}s", "--latency", "-H", "Connection: close", f"http://127.0.0.1:{port}/"]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=args.seconds + 30).stdout
    rate = re.search(r"Requests/sec:\s+([0-9.]+)", out)
    p50 = re.search(r"^\s+50%\s+(\S+)", out, re.M)
    p99 = re.search(r"^\s+99%\s+(\S+)", out, re.M)
    errors = re.search(r"Socket errors:.*|Non-2xx.*", out)
    if not (rate and p50 and p99):
        return {"error": out.strip()[-300:]}
    return {"rps": float(rate.group(1)), "p50": to_us(p50.group(1)), "p99": to_us(p99.group(1)),
            "errors": errors.group(0) if errors else ""}


def start_nginx(tmp, port, cpus):
    prefix = os.path.join(tmp, "nginx")
    os.makedirs(prefix, exist_ok=True)
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(prefix=prefix, port=port))
    proc = subprocess.Popen(["taskset", "-c", cpus, "nginx", "-p", prefix, "-c", conf, "-e",
                             os.path.join(prefix, "error.log")],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not idle_cost.wait_for(lambda: idle_cost.listening(port), 10, 0.05):
        stop(proc)
        sys.exit("nginx did not start")
    return proc


def start_program(args, env, pty_name, port):
    idle_cost.write_settings(env["APPDATA"], [pty_name], [port])
    cmd = ["taskset", "-c", args.server_cpus, args.program, "--renderer", "opengl"] + \
        (["--tray"] if args.mode == "hidden" else [])
    proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    want = "hidden" if args.mode == "hidden" else "visible"
    if not (idle_cost.wait_for(lambda: idle_cost.listening(port), 15, 0.1) and
            idle_cost.wait_for(lambda: idle_cost.window_state(env) == want, 15, 0.1)):
        stop(proc)
        sys.exit("the program did not settle")
    return proc


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def span(values, fmt):
    lo, hi = min(values), max(values)
    return fmt.format(lo) if fmt.format(lo) == fmt.format(hi) else f"{fmt.format(lo)}–{fmt.format(hi)}"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("program")
    p.add_argument("--seconds", type=int, default=5)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--clients", default="1,8,32")
    p.add_argument("--server-cpus", default="0-3")
    p.add_argument("--client-cpus", default="4-7")
    p.add_argument("--mode", default="hidden", choices=("hidden", "shown"))
    args = p.parse_args()
    args.program = os.path.abspath(args.program)
    clients = [int(c) for c in args.clients.split(",")]

    tmp = tempfile.mkdtemp(prefix="kantar-load-")
    xvfb, display = idle_cost.start_xvfb(tmp)
    env = dict(os.environ, DISPLAY=display, APPDATA=tmp, XDG_CONFIG_HOME=tmp, HOME=tmp, NO_AT_BRIDGE="1")
    trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    master, slave = os.openpty()
    pty_name = os.ttyname(slave)
    os.close(slave)  # the program refuses a port another process holds open
    servers = {}
    results = {}
    try:
        if not idle_cost.wait_for(lambda: idle_cost.tray_owned(env), 10, 0.05):
            sys.exit("trayer did not start")
        nginx_port, program_port = idle_cost.free_ports(2)
        servers["nginx"] = (start_nginx(tmp, nginx_port, args.server_cpus), nginx_port)
        servers["program"] = (start_program(args, env, pty_name, program_port), program_port)
        for c in clients:
            for _ in range(args.runs):
                for name, (_, port) in servers.items():
                    r = run_wrk(args, port, c)
                    results.setdefault((name, c), []).append(r)
                    shown = r.get("error") or \
                        f"{r['rps']:.0f} req/s  p50 {r['p50']:.0f} µs  p99 {r['p99']:.0f} µs  {r['errors']}"
                    print(f"{name:<8} {c:>2} client(s): {shown}")
                    sys.stdout.flush()
    finally:
        for proc, _ in servers.values():
            stop(proc)
        os.close(master)
        trayer.terminate()
        xvfb.terminate()
        trayer.wait()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)

    print()
    print(f"GET /, one request per connection, wrk {args.seconds} s per point, {args.runs} runs "
          f"(servers on CPUs {args.server_cpus}, wrk on {args.client_cpus}):")
    print()
    print("| clients | nginx req/s | nginx p50 / p99 (ms) | program req/s | program p50 / p99 (ms) |")
    print("|---|---|---|---|---|")
    for c in clients:
        row = [str(c)]
        for name in ("nginx", "program"):
            ok = [r for r in results.get((name, c), []) if "error" not in r]
            if not ok:
                row += ["error", "error"]
                continue
            row.append(span([r["rps"] for r in ok], "{:,.0f}"))
            row.append(span([r["p50"] / 1000 for r in ok], "{:.3f}") + " / " +
                       span([r["p99"] / 1000 for r in ok], "{:.2f}"))
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
