"""The bench's python3 server: the same JSON route, HTTP/1.1 keep-alive, one thread."""
import json
from http.server import BaseHTTPRequestHandler, HTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # head and body go out in two writes

    def do_GET(self):
        if self.path != "/json":
            self.send_error(404)
            return
        body = json.dumps({"message": "Hello, World!"}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


HTTPServer(("127.0.0.1", 8093), Handler).serve_forever()
