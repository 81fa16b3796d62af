#!/usr/bin/python3
"""Usage: fake-parport.py MOUNTPOINT LOG

A parallel port's ppdev node in user space (FUSE): MOUNTPOINT/parport0 takes
the ioctls the program makes, claim and data write, and logs every step on
it to LOG, one a line, at once: "open", "claim", "release", "write N"
(N the byte in decimal), "close". Any other ioctl fails as on a file that
is not a port (ENOTTY). While a file LOG.fail exists the port is broken:
each open and write fails with EIO, logged as "open failed" and
"write N failed". Runs in the foreground until MOUNTPOINT is unmounted or
the process is ended."""

import ctypes
import errno
import os
import stat
import sys
import time

from fusepy import FUSE, FuseOSError, Operations

# <linux/ppdev.h>: _IO('p', 0x8b), _IO('p', 0x8c), _IOW('p', 0x86, unsigned char).
PPCLAIM = 0x708B
PPRELEASE = 0x708C
PPWDATA = 0x40017086

NODE = "/parport0"


class FakePort(Operations):
    def __init__(self, log):
        self.log = open(log, "a", buffering=1)
        self.broken = log + ".fail"
        self.next_handle = 1

    def say(self, line):
        self.log.write(line + "\n")

    def getattr(self, path, fh=None):
        now = time.time()
        if path == "/":
            mode, links = stat.S_IFDIR | 0o755, 2
        elif path == NODE:
            mode, links = stat.S_IFREG | 0o660, 1
        else:
            raise FuseOSError(errno.ENOENT)
        return {"st_mode": mode, "st_nlink": links, "st_size": 0,
                "st_atime": now, "st_mtime": now, "st_ctime": now}

    def readdir(self, path, fh):
        return [".", "..", NODE[1:]]

    def open(self, path, flags):
        if path != NODE:
            raise FuseOSError(errno.ENOENT)
        if os.path.exists(self.broken):
            self.say("open failed")
            raise FuseOSError(errno.EIO)
        self.say("open")
        self.next_handle += 1
        return self.next_handle

    def release(self, path, fh):
        self.say("close")
        return 0

    def ioctl(self, path, cmd, arg, fh, flags, data):
        cmd &= 0xFFFFFFFF
        if cmd == PPCLAIM:
            self.say("claim")
        elif cmd == PPRELEASE:
            self.say("release")
        elif cmd == PPWDATA:
            byte = ctypes.cast(data, ctypes.POINTER(ctypes.c_ubyte))[0]
            if os.path.exists(self.broken):
                self.say("write %d failed" % byte)
                raise FuseOSError(errno.EIO)
            self.say("write %d" % byte)
        else:
            raise FuseOSError(errno.ENOTTY)
        return 0


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    mountpoint, log = sys.argv[1], sys.argv[2]
    os.makedirs(mountpoint, exist_ok=True)
    FUSE(FakePort(log), mountpoint, foreground=True, nothreads=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
