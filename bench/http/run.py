"""Requests per second of four servers answering the same 1 KB page on 127.0.0.1, measured with
ab (apache2-utils) at concurrency 1 and 8: Marrow's http.serve (site.mw), `python3 -m http.server`,
nginx with one worker process and no access log, each with its own temporary folder, and the
least a server can do (minimal.py: accept, receive, send, close), which shows where ab itself
becomes the limit. The runs
are interleaved round by round and the table gives the median of the rounds. Every server is
ended by its pid. Run through run.sh.
"""

import argparse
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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PAGE = "page.html"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until_serving(port, proc, deadline=10.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if proc.poll() is not None:
            raise RuntimeError(f"server ended with status {proc.returncode}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server did not start")


def start_marrow(marrow, work):
    shutil.copy(os.path.join(HERE, "site.mw"), work)
    shutil.copy(os.path.join(HERE, PAGE), work)
    proc = subprocess.Popen([marrow, "site.mw"], cwd=work, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    out = b""
    while not re.search(rb"Server listening on http://localhost:\d+\n", out):
        chunk = proc.stdout.read1(4096)
        if not chunk:
            raise RuntimeError(f"marrow did not start: {out!r}")
        out += chunk
    port = int(re.search(rb"localhost:(\d+)", out).group(1))
    wait_until_serving(port, proc)
    return proc, port


def start_python(work):
    folder = os.path.join(work, "python")
    os.makedirs(folder)
    shutil.copy(os.path.join(HERE, PAGE), folder)
    port = free_port()
    proc = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind",
                             "127.0.0.1"], cwd=folder, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_until_serving(port, proc)
    return proc, port


def start_minimal(work):
    port = free_port()
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, "minimal.py"), str(port),
                             os.path.join(HERE, PAGE)], cwd=work, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_until_serving(port, proc)
    return proc, port


def start_nginx(nginx, work):
    prefix = os.path.join(work, "nginx")
    root = os.path.join(prefix, "html")
    os.makedirs(root)
    shutil.copy(os.path.join(HERE, PAGE), root)
    port = free_port()
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""worker_processes 1;
daemon off;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    client_body_temp_path {prefix}/body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    default_type text/html;
    server {{
        listen 127.0.0.1:{port};
        root {root};
    }}
}}
""")
    proc = subprocess.Popen([nginx, "-p", prefix, "-c", conf, "-e", f"{prefix}/error.log"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until_serving(port, proc)
    return proc, port


def ab(port, requests, concurrency):
    """(requests per second, failed requests) of one ab run."""
    done = subprocess.run(["ab", "-q", "-n", str(requests), "-c", str(concurrency),
                           f"http://127.0.0.1:{port}/{PAGE}"], capture_output=True, text=True,
                          timeout=600)
    rate = re.search(r"Requests per second:\s+([\d.]+)", done.stdout)
    failed = re.search(r"Failed requests:\s+(\d+)", done.stdout)
    if done.returncode != 0 or not rate or not failed:
        raise RuntimeError(f"ab failed: {done.stderr.strip()[-300:]}")
    return float(rate.group(1)), int(failed.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("marrow", nargs="?", default=os.path.join(ROOT, "build/release/marrow"))
    parser.add_argument("--requests", "-n", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--nginx", default=shutil.which("nginx") or "/usr/sbin/nginx")
    args = parser.parse_args()
    for tool in ("ab", args.nginx, args.marrow):
        if not shutil.which(tool):
            sys.exit(f"missing {tool}: apt-get install apache2-utils nginx-light, build marrow")

    work = tempfile.mkdtemp(prefix="marrow_bench_http_")
    os.chmod(work, 0o755)  # nginx's worker may run as another user
    servers = {}
    try:
        servers["marrow"] = start_marrow(os.path.abspath(args.marrow), work)
        servers["python"] = start_python(work)
        servers["nginx"] = start_nginx(args.nginx, work)
        servers["minimal"] = start_minimal(work)
        for name, (proc, port) in servers.items():  # the same page everywhere
            reply = subprocess.run(["curl", "-s", f"http://127.0.0.1:{port}/{PAGE}"],
                                   capture_output=True, timeout=10).stdout
            with open(os.path.join(HERE, PAGE), "rb") as f:
                if reply != f.read():
                    raise RuntimeError(f"{name} does not serve the page")
        rates = {(name, c): [] for name in servers for c in (1, 8)}
        failures = {key: 0 for key in rates}
        for round_ in range(args.rounds):
            for c in (1, 8):
                for name, (proc, port) in servers.items():
                    rate, failed = ab(port, args.requests, c)
                    rates[(name, c)].append(rate)
                    failures[(name, c)] += failed
                    print(f"round {round_ + 1} c={c} {name:7} {rate:9.0f} req/s  {failed} failed",
                          file=sys.stderr)
        print(f"ab -n {args.requests}, median of {args.rounds} interleaved rounds (requests/s)")
        print(f"{'server':8} {'c=1':>9} {'c=8':>9}  failed  marrow/it c=1  c=8")
        median = {key: statistics.median(values) for key, values in rates.items()}
        for name in servers:
            r1, r8 = median[(name, 1)], median[(name, 8)]
            fails = failures[(name, 1)] + failures[(name, 8)]
            ratio1, ratio8 = median[("marrow", 1)] / r1, median[("marrow", 8)] / r8
            print(f"{name:8} {r1:9.0f} {r8:9.0f}  {fails:6}  {ratio1:13.2f} {ratio8:4.2f}")
        floor1 = median[("minimal", 1)] / median[("nginx", 1)]
        floor8 = median[("minimal", 8)] / median[("nginx", 8)]
        print(f"minimal/nginx: {floor1:.2f} at c=1, {floor8:.2f} at c=8")
    finally:
        for proc, _ in servers.values():
            if proc.poll() is None:
                os.kill(proc.pid, signal.SIGTERM)
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.kill(proc.pid, signal.SIGKILL)
                    proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
