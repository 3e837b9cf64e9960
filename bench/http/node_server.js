// The bench's Node server: the same JSON route, one process.
const http = require("http");
http.createServer((request, response) => {
  if (request.url === "/json") {
    const body = JSON.stringify({ message: "Hello, World!" });
    response.writeHead(200, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) });
    response.end(body);
  } else {
    response.writeHead(404);
    response.end();
  }
}).listen(8092, "127.0.0.1");
