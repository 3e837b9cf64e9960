"""The kept-alive HTTP bench; started by web_run.sh. Prints one table of requests per second and the memory
line. Every server is ended by its pid."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PORTS = {"marrow": 8091, "node": 8092, "python3": 8093, "nginx": 8094}

NGINX = """worker_processes 1;
daemon off;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000000;
    client_body_temp_path {work}/body;
    proxy_temp_path {work}/proxy;
    fastcgi_temp_path {work}/fastcgi;
    uwsgi_temp_path {work}/uwsgi;
    scgi_temp_path {work}/scgi;
    types {{ text/plain txt; application/octet-stream bin; }}
    server {{
        listen 127.0.0.1:{port};
        location /static/ {{ alias {work}/files/; }}
    }}
}}
"""


def wait_for_port(port, proc):
    import socket
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise SystemExit(f"a server ended early: {proc.args}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit(f"nothing listens on {port}")


def wrk(port, path, connections, seconds):
    done = subprocess.run(["wrk", "-t1", f"-c{connections}", f"-d{seconds}s",
                           f"http://127.0.0.1:{port}{path}"], capture_output=True, text=True)
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", done.stdout).group(1))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)", done.stdout)
    return rate, errors.group(0) if errors else ""


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("marrow")
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--requests", type=int, default=1_000_000)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="marrow_http_bench_")
    os.chmod(work, 0o755)  # nginx's worker runs as another user
    os.makedirs(os.path.join(work, "files"))
    with open(os.path.join(work, "files", "1k.txt"), "wb") as f:
        f.write(b"x" * 1023 + b"\n")
    with open(os.path.join(work, "files", "1m.bin"), "wb") as f:
        f.write(os.urandom(1 << 20))
    with open(os.path.join(work, "nginx.conf"), "w") as f:
        f.write(NGINX.format(work=work, port=PORTS["nginx"]))
    shutil.copy(os.path.join(HERE, "marrow_server.mw"), work)
    servers = {
        "marrow": [args.marrow, "marrow_server.mw"],
        "node": ["node", os.path.join(HERE, "node_server.js")],
        "python3": [sys.executable, os.path.join(HERE, "python_server.py")],
        "nginx": ["nginx", "-c", os.path.join(work, "nginx.conf"), "-p", work],
    }
    procs = {}
    try:
        for name, command in servers.items():
            procs[name] = subprocess.Popen(command, cwd=work, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
            wait_for_port(PORTS[name], procs[name])
        rows = []
        for name in ("marrow", "node", "python3"):
            for c in (1, 8):
                rows.append((f"JSON route, {name}", c, *wrk(PORTS[name], "/json", c, args.seconds)))
        for size in ("1k.txt", "1m.bin"):
            for name in ("marrow", "nginx"):
                for c in (1, 8):
                    rows.append((f"static {size}, {name}", c,
                                 *wrk(PORTS[name], f"/static/{size}", c, args.seconds)))
        print(f"{'what':<28} {'conns':>5} {'requests/s':>12}  errors")
        for what, c, rate, errors in rows:
            print(f"{what:<28} {c:>5} {rate:>12.0f}  {errors}")
        rates = {(w, c): r for w, c, r, _ in rows}
        for c in (1, 8):
            ratio = rates[("JSON route, marrow", c)] / rates[("JSON route, node", c)]
            print(f"marrow / node, JSON, {c} connection(s): {ratio:.2f}x")
            for size in ("1k.txt", "1m.bin"):
                ratio = rates[(f"static {size}, marrow", c)] / rates[(f"static {size}, nginx", c)]
                print(f"marrow / nginx, {size}, {c} connection(s): {ratio:.2f}x")
        # Memory over many requests: sampled every half second while ab runs.
        pid = procs["marrow"].pid
        samples = [rss_kb(pid)]
        stop = threading.Event()

        def sample():
            while not stop.wait(0.5):
                samples.append(rss_kb(pid))

        sampler = threading.Thread(target=sample)
        sampler.start()
        done = subprocess.run(["ab", "-k", "-q", "-n", str(args.requests), "-c", "8",
                               f"http://127.0.0.1:{PORTS['marrow']}/json"],
                              capture_output=True, text=True)
        stop.set()
        sampler.join()
        samples.append(rss_kb(pid))
        failed = re.search(r"Failed requests:\s+(\d+)", done.stdout)
        rate = re.search(r"Requests per second:\s+([\d.]+)", done.stdout)
        tenth = samples[max(1, len(samples) // 10)]
        print(f"ab -k -c 8, {args.requests} requests: {rate.group(1) if rate else '?'} requests/s, "
              f"failed {failed.group(1) if failed else '?'}; marrow RSS KB: start {samples[0]}, "
              f"after a tenth {tenth}, max {max(samples)}, end {samples[-1]}")
    finally:
        for proc in procs.values():
            if proc.poll() is None:
                os.kill(proc.pid, signal.SIGTERM)
                proc.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


main()
