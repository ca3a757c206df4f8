#!/usr/bin/env python3
"""Two pseudo-terminals joined like a null-modem cable, for the Windows driver's tests under Wine.

usage: com-pair.py LINK_A LINK_B [STALLED]

Links the two terminals' device paths at LINK_A and LINK_B (Wine's dosdevices/comN links then
point at those), prints "ready" once they exist, and copies every byte written to one to the
other until SIGTERM or SIGINT, then removes the links. STALLED, when given, links a third
terminal whose far end never reads: a line that stalls once its queue is full.
"""
import os
import select
import signal
import sys
import tty


def open_end(link):
    master, slave = os.openpty()
    # Raw, or the terminal would echo and translate what passes; the slave stays open here so
    # that a program closing its port does not make the master's reads fail.
    tty.setraw(slave)
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    return master, slave


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    links = sys.argv[1:]
    ends = [open_end(link) for link in links]
    running = [True]

    def stop(_signum, _frame):
        running[0] = False

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("ready", flush=True)

    other = {ends[0][0]: ends[1][0], ends[1][0]: ends[0][0]}
    try:
        while running[0]:
            try:
                readable, _, _ = select.select(list(other), [], [], 0.1)
            except InterruptedError:
                continue
            for fd in readable:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    continue
                if data:
                    os.write(other[fd], data)
    finally:
        for link in links:
            if os.path.lexists(link):
                os.unlink(link)
    return 0


if __name__ == "__main__":
    sys.exit(main())
