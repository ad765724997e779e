#!/usr/bin/env python3
"""Writes a mailbox of N messages for the benchmarks, fast: as a maildir (for
Dovecot: files in new/) or as a folder of message files (for the project's
test server). The heads are of the kinds a check meets: plain, encoded words
in Q and B, folded lines, a missing Subject, a line that begins with a dot.

    make_mailbox.py -n N [--start K] (--maildir DIR | --files DIR) [--owner UID:GID]

Messages are numbered from K (1 unless given), so that a mailbox can grow.
"""
import argparse
import os
import sys

HEADS = [
    "From: Sender {n} <s{n}@example.com>\r\nSubject: Message {n}\r\n",
    "From: =?ISO-8859-1?Q?Andr=E9_{n}?= <andre@example.com>\r\nSubject: =?UTF-8?B?R3LDvMOfZQ==?= {n}\r\n",
    "From: \"Folded\" <f{n}@example.com>\r\nSubject: A subject folded\r\n\tover two lines, {n}\r\n",
    "From: No Subject <n{n}@example.com>\r\n",
    "Subject: =?utf-8?q?Caf=C3=A9?= =?utf-8?q?_au_lait?= {n}\r\nFrom: k{n}@example.ru\r\n",
]


def message(n):
    head = HEADS[n % len(HEADS)].format(n=n)
    return (head + "To: alice@example.com\r\nDate: Mon, 1 Jun 2026 10:00:00 +0000\r\n"
            "Message-ID: <{n}@bench.example>\r\n\r\nBody of {n}.\r\n..a line with a dot\r\n"
            .format(n=n)).encode()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("-n", type=int, required=True)
    p.add_argument("--start", type=int, default=1)
    p.add_argument("--owner", help="UID:GID of the files written (as root)")
    where = p.add_mutually_exclusive_group(required=True)
    where.add_argument("--maildir")
    where.add_argument("--files")
    a = p.parse_args()
    if a.maildir:
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(a.maildir, sub), exist_ok=True)
        # Names in delivery order, so that the listing keeps it.
        out = [os.path.join(a.maildir, "new", "%010d.M%dP1.bench" % (1700000000 + n, n))
               for n in range(a.start, a.start + a.n)]
    else:
        os.makedirs(a.files, exist_ok=True)
        out = [os.path.join(a.files, "m%07d" % n) for n in range(a.start, a.start + a.n)]
    uid, gid = (int(x) for x in a.owner.split(":")) if a.owner else (-1, -1)
    for n, name in enumerate(out, a.start):
        with open(name, "wb") as f:
            f.write(message(n))
        if a.owner:
            os.chown(name, uid, gid)
    return 0


if __name__ == "__main__":
    sys.exit(main())
