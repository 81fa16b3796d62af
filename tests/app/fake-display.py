#!/usr/bin/env python3
"""A display server that misbehaves, on a unix socket path.

Usage: fake-display.py KIND PATH [READY_FILE]
  silent      accepts connections and never answers nor reads
  full-queue  listens, takes nobody in, and fills its listen queue
  wayland-absurd-scale   a compositor with one output of scale 2147483647
  wayland-no-compositor  the same without a wl_compositor global
  wayland-long-string    a wl_registry.global whose string length is
                         0xFFFFFFF8 (past the end of the message)
  wayland-many-outputs   8,000 outputs announced, then nothing is read
  wayland-cut-short      a wl_registry.global whose header announces more
                         bytes than ever come
  wayland-trickle        a right reply, one byte a second
  wayland-then-drop      a compositor that answers every odd connection (the
                         program's check) and closes every even one (Qt's)
  wayland-then-silent    the same, but it keeps the even ones and never answers
  x-lying-setup  an X server whose setup reply claims 200 depths and carries one
  x-8-bit        an X server whose one screen is 8 bits deep
  x-then-silent  an X server that answers the connection setup (24 bits)
                 and nothing after it
A PATH starting with @ is a name in the abstract namespace (where libxcb
looks first for display :N, as @/tmp/.X11-unix/XN); READY_FILE is made once
it listens. Otherwise the socket exists once the server is ready. It runs
until killed (at most 10 minutes)."""
import os
import socket
import struct
import sys
import time

kind, path = sys.argv[1], sys.argv[2]
abstract = path.startswith("@")
address = "\0" + path[1:] if abstract else path + ".new"
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(address)
server.listen(0 if kind == "full-queue" else 8)
held = []
if kind == "full-queue":
    # Connections that nobody accepts fill the queue.
    for _ in range(4):
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.setblocking(False)
        try:
            client.connect(address)
        except BlockingIOError:
            client.close()
            break
        held.append(client)
if abstract:
    open(sys.argv[3], "w").close()
else:
    os.rename(address, path)
end = time.monotonic() + 600


def message(obj, opcode, body):
    return struct.pack("<II", obj, (8 + len(body)) << 16 | opcode) + body


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def global_(name, interface, version):
    return struct.pack("<I", name) + string(interface) + struct.pack("<I", version)


def read_messages(conn, buffer):
    """Parses whole requests from buffer; returns (messages, rest)."""
    found = []
    while len(buffer) >= 8:
        obj, word = struct.unpack("<II", buffer[:8])
        size = word >> 16
        if size < 8 or len(buffer) < size:
            break
        found.append((obj, word & 0xFFFF, buffer[8:size]))
        buffer = buffer[size:]
    return found, buffer


def compositor(conn):
    buffer = b""
    registry = None
    outputs = {}
    while time.monotonic() < end:
        data = conn.recv(65536)
        if not data:
            return
        buffer += data
        requests, buffer = read_messages(conn, buffer)
        reply = b""
        for obj, opcode, body in requests:
            if obj == 1 and opcode == 1:  # wl_display.get_registry
                registry = struct.unpack("<I", body[:4])[0]
                if kind == "wayland-long-string":
                    reply += message(registry, 0, struct.pack("<II", 1, 0xFFFFFFF8) + b"wl_o")
                elif kind == "wayland-many-outputs":
                    for name in range(1, 8001):
                        reply += message(registry, 0, global_(name, "wl_output", 2))
                else:
                    reply += message(registry, 0, global_(1, "wl_output", 2))
                if kind != "wayland-no-compositor":
                    reply += message(registry, 0, global_(9000, "wl_compositor", 4))
            elif obj == 1 and opcode == 0:  # wl_display.sync
                callback = struct.unpack("<I", body[:4])[0]
                if kind == "wayland-many-outputs" and outputs:
                    time.sleep(600)  # stops reading
                reply += message(callback, 0, struct.pack("<I", 1))
                reply += message(1, 1, struct.pack("<I", callback))  # delete_id
            elif obj == registry and opcode == 0:  # wl_registry.bind
                new_id = struct.unpack("<I", body[-4:])[0]
                outputs[new_id] = True
                reply += message(new_id, 3, struct.pack("<i", 2147483647))  # scale
                reply += message(new_id, 2, b"")  # done
        if kind == "wayland-cut-short" and reply:
            conn.sendall(struct.pack("<IHH", registry, 0, 64) + b"wl_o")
            time.sleep(600)
        elif kind == "wayland-trickle":
            for byte in reply:
                conn.sendall(bytes([byte]))
                time.sleep(1)
        else:
            conn.sendall(reply)


def x_setup(order, root_depth, depths_claimed):
    """An X connection setup reply in the client's byte order, one screen
    with one depth of one TrueColor visual."""
    vendor = b"Fake"
    body = struct.pack(order + "IIIIHHBBBBBBBB4x", 1, 0x200000, 0x1FFFFF, 0,
                       len(vendor), 0xFFFF, 1, 1, 0, 0, 32, 32, 8, 255)
    body += vendor + b"\0" * (-len(vendor) % 4)
    body += struct.pack(order + "BBB5x", root_depth, 32 if root_depth > 16 else root_depth, 32)
    body += struct.pack(order + "IIIIIHHHHHHIBBBB", 0x100, 0x20, 0xFFFFFF, 0, 0,
                        640, 480, 170, 127, 1, 1, 0x21, 0, 0, root_depth, depths_claimed)
    body += struct.pack(order + "BxH4x", root_depth, 1)
    body += struct.pack(order + "IBBHIIII", 0x21, 3 if root_depth < 15 else 4, 8, 256,
                        0xFF0000, 0x00FF00, 0x0000FF, 0)
    return struct.pack(order + "BxHHH", 1, 11, 0, len(body) // 4) + body


def x_server(conn):
    """Reads the client's setup request and answers it as kind says."""
    conn.settimeout(5)
    request = b""
    while len(request) < 12:
        chunk = conn.recv(12 - len(request))
        if not chunk:
            return
        request += chunk
    order = "<" if request[0:1] == b"l" else ">"
    name_length, data_length = struct.unpack(order + "HH", request[6:10])
    rest = (name_length + 3) // 4 * 4 + (data_length + 3) // 4 * 4
    while rest > 0:
        chunk = conn.recv(rest)
        if not chunk:
            return
        rest -= len(chunk)
    if kind == "x-lying-setup":
        conn.sendall(x_setup(order, 24, 200))
    elif kind == "x-8-bit":
        conn.sendall(x_setup(order, 8, 1))
    else:
        conn.sendall(x_setup(order, 24, 1))
    held.append(conn)  # and nothing more is answered


def serve(conn):
    """Serves one connection: an X server keeps it, a compositor closes it
    when done."""
    if kind.startswith("x-"):
        x_server(conn)
        return
    try:
        compositor(conn)
    finally:
        conn.close()


if kind.startswith(("x-", "wayland-")):
    server.settimeout(1)
    connections = 0
    while time.monotonic() < end:
        try:
            conn, _ = server.accept()
        except socket.timeout:
            continue
        connections += 1
        if kind == "wayland-then-drop" and connections % 2 == 0:
            conn.close()
            continue
        if kind == "wayland-then-silent" and connections % 2 == 0:
            held.append(conn)
            continue
        try:
            serve(conn)
        except OSError:
            conn.close()
elif kind == "silent":
    while time.monotonic() < end:
        server.settimeout(1)
        try:
            held.append(server.accept()[0])
        except socket.timeout:
            pass
else:
    time.sleep(600)
