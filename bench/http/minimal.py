"""The least a server can do per request: accept, one receive, one send of the whole response,
close. Blocking sockets on one thread, no parsing: the page of every request. It shows how far
ab on this machine can go, which bounds what any server can show. Usage: minimal.py PORT PAGE
"""

import socket
import sys


def main():
    port, page = int(sys.argv[1]), sys.argv[2]
    with open(page, "rb") as f:
        body = f.read()
    response = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                + str(len(body)).encode() + b"\r\n\r\n" + body)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(128)
    while True:
        conn, _ = listener.accept()
        try:
            conn.recv(1024)
            conn.sendall(response)
        except OSError:
            pass
        conn.close()


if __name__ == "__main__":
    main()
