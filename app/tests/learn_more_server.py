# A one-folder HTTPS server on 127.0.0.1 for the learn-more screen's test: the certificate and
# key are given, the port is printed once listening.
import http.server
import ssl
import sys

folder, cert, key = sys.argv[1:4]
handler = lambda *a, **kw: http.server.SimpleHTTPRequestHandler(*a, directory=folder, **kw)
server = http.server.HTTPServer(("127.0.0.1", 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port", server.server_address[1], flush=True)
server.serve_forever()
