#!/usr/bin/env python3
"""Network load on a real game: a headless host running the arena with
computer players, N outside clients speaking the game protocol from their
own loopback addresses (127.0.0.x), optionally a lossy relay between them
and the host, and optionally a flooding client.

Prints the host's steps per second and step cost (as a share of the
16.67 ms frame), each client's longest silence from the server and the
share of its own chat that came back, the host's memory and the growth of
its log files. Exits non-zero on a crash, a client silent for longer than
--max-silence, or memory that keeps growing.

  tools/netload.py --build build/test --clients 15 --seconds 60 --loss --flood

Port 7801 is fixed: run it where no other game listens, e.g. in a private
network namespace: unshare -n sh -c 'ip link set lo up && tools/netload.py ...'
"""
import argparse
import heapq
import math
import multiprocessing
import os
import random
import selectors
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

PORT = 7801
FRAME_MS = 1000.0 / 60.0

CODE_JOIN, CODE_LEAVE, CODE_SAY, CODE_SETNAME = 1, 2, 3, 4
CODE_QUERYSTATE, CODE_QUERYRESULT, CODE_READY = 1008, 1009, 1010
CODE_SHOT, CODE_VITALS, CODE_YOURID = 1014, 1026, 1018
CODE_LOCALSTATE, CODE_SETCHARACTER, CODE_PLAYERSTATE = 2006, 2009, 2012
CODE_SPAWN, CODE_MAP = 1007, 11


# ---------------------------------------------------------------- packets

def p_code(code):
    return struct.pack("<i", code)


def p_strings(code, *texts):
    out = struct.pack("<i", code)
    for t in texts:
        out += struct.pack("<I", len(t)) + t
    return out + b"\0"


def p_words(code, words):
    return struct.pack("<iI", code, len(words)) + b"".join(
        struct.pack("<f", w) if isinstance(w, float) else struct.pack("<I", w & 0xFFFFFFFF) for w in words)


def p_tagged_int(code, value):
    return struct.pack("<iIBi", code, 1, 3, value)


def p_state(code, position, facing, velocity):
    out = struct.pack("<iI", code, 3)
    for v in (position, facing, velocity):
        out += struct.pack("<B3f", 2, *v)
    return out


def decode_strings(data):
    """The STRING body's texts (codes 0..999)."""
    texts, p = [], 4
    while p + 4 <= len(data):
        (n,) = struct.unpack_from("<i", data, p)
        if n <= 0 or p + 4 + n > len(data):
            break
        texts.append(data[p + 4:p + 4 + n].split(b"\0")[0])
        p += 4 + n
        if p >= len(data) or data[p] == 0:
            break
    return texts


# ---------------------------------------------------------------- the host

class Host:
    def __init__(self, build, npcs, workdir):
        exe = os.path.join(build, "game", "torvi")
        if not os.access(exe, os.X_OK):
            sys.exit("netload: no game at " + exe)
        self.dir = os.path.join(workdir, "game")
        os.makedirs(self.dir)
        src = os.path.join(build, "game")
        for name in os.listdir(src):
            if name in ("torvi", "log", "profile", "snapshot", "temp", "torvi.ini"):
                continue
            s = os.path.join(src, name)
            (shutil.copytree if os.path.isdir(s) else shutil.copy)(s, os.path.join(self.dir, name))
        env = dict(os.environ)
        # Freed memory held back for use-after-free checks is not growth.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":quarantine_size_mb=16"
        self.proc = subprocess.Popen([exe, "--game", self.dir, "--headless", "--seed", "1"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        self.npcs = npcs

    def _read(self):
        for raw in self.proc.stdout:
            with self.lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def send(self, line):
        try:
            self.proc.stdin.write((line + "\n").encode())
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            pass

    def wait_line(self, needle, timeout):
        end = time.time() + timeout
        while time.time() < end:
            with self.lock:
                for line in self.lines:
                    if needle in line:
                        return line
            if self.proc.poll() is not None:
                return None
            time.sleep(0.05)
        return None

    def start_game(self):
        self.send("/creategame arena")
        if not self.wait_line("Created Game", 60):
            return False
        self.send("/connectself Host")
        time.sleep(1.0)
        for _ in range(self.npcs):
            self.send("/system NPC.Add")
        return True

    def step_cost(self, timeout=10):
        """Asks for the step cost since the last ask; returns (steps, mean %, median %, 99th percentile %, peak %)."""
        with self.lock:
            seen = len(self.lines)
        self.send("/system Server.StepCost")
        end = time.time() + timeout
        while time.time() < end:
            with self.lock:
                for line in self.lines[seen:]:
                    if "-> Server:" in line and "steps, mean" in line:
                        words = line.replace("(", " ").replace("%", " ").split()
                        steps = int(words[words.index("steps,") - 1])
                        mean = float(words[words.index("ms", words.index("mean")) + 1])
                        peak = float(words[words.index("ms", words.index("peak")) + 1])
                        median = float(words[words.index("ms", words.index("median")) + 1])
                        p99 = float(words[words.index("ms", words.index("percentile")) + 1])
                        return steps, mean, median, p99, peak
            time.sleep(0.05)
        return None

    def memory_kb(self):
        values = {}
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    key, _, rest = line.partition(":")
                    if key in ("VmRSS", "VmHWM"):
                        values[key] = int(rest.split()[0])
        except OSError:
            pass
        return values.get("VmRSS", 0), values.get("VmHWM", 0)

    def log_bytes(self):
        total = 0
        logdir = os.path.join(self.dir, "log")
        if os.path.isdir(logdir):
            for name in os.listdir(logdir):
                total += os.path.getsize(os.path.join(logdir, name))
        return total

    def stop(self):
        self.send("/exit")
        try:
            return self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()


# ---------------------------------------------------------------- the loop

class Loop:
    """One thread: sockets and timers."""

    def __init__(self):
        self.sel = selectors.DefaultSelector()
        self.timers = []
        self.seq = 0

    def at(self, when, fn):
        self.seq += 1
        heapq.heappush(self.timers, (when, self.seq, fn))

    def watch(self, sock, fn):
        self.sel.register(sock, selectors.EVENT_READ, fn)

    def run(self, until):
        while True:
            now = time.monotonic()
            if now >= until:
                return
            while self.timers and self.timers[0][0] <= now:
                _, _, fn = heapq.heappop(self.timers)
                fn(now)
            wait = min(until, self.timers[0][0] if self.timers else until) - time.monotonic()
            for key, _ in self.sel.select(max(0.0, min(wait, 0.05))):
                sock = key.fileobj
                for _ in range(64):  # drain, but let timers run
                    try:
                        data, addr = sock.recvfrom(2048)
                    except (BlockingIOError, InterruptedError):
                        break
                    except OSError:
                        break
                    key.data(data, addr)


def udp_socket(ip):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ip, 0))
    s.setblocking(False)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    return s


class Relay:
    """Between one client and the host, on the client's own address: drops,
    duplicates and delays (reorders) a share of the datagrams each way."""

    def __init__(self, loop, ip, client_addr, rate, rng):
        self.loop, self.rate, self.rng = loop, rate, rng
        self.sock = udp_socket(ip)
        self.client_addr = client_addr
        self.addr = self.sock.getsockname()
        loop.watch(self.sock, self.on_datagram)

    def on_datagram(self, data, addr):
        # The server answers from a socket of its own, not from its port.
        to = ("127.0.0.1", PORT) if addr == self.client_addr else self.client_addr
        r = self.rng.random()
        if r < self.rate:
            return  # dropped
        send = lambda now=None: self._send(data, to)
        if r < self.rate * 2:
            send()
            send()  # duplicated
        elif r < self.rate * 3:
            self.loop.at(time.monotonic() + self.rng.uniform(0.005, 0.05), send)  # overtaken
        else:
            send()

    def _send(self, data, to):
        try:
            self.sock.sendto(data, to)
        except OSError:
            pass


class Client:
    def __init__(self, loop, index, ip, args, rng):
        self.loop, self.index, self.rng, self.args = loop, index, rng, args
        self.name = b"Load%02d" % index
        self.sock = udp_socket(ip)
        self.server = ("127.0.0.1", PORT)
        if args.loss:
            self.relay = Relay(loop, ip, self.sock.getsockname(), 0.05, random.Random(rng.random()))
            self.server = self.relay.addr
        loop.watch(self.sock, self.on_datagram)
        self.joined = False
        self.last_heard = None
        self.longest_silence = 0.0
        self.said = set()
        self.chat_sent = 0
        self.chat_back = 0
        self.rejoins = 0
        self.generation = 0
        self.ever_accepted = False
        self.accepted = False
        self.named = False
        self.position = [rng.uniform(-20, 20), 2.0, rng.uniform(-20, 20)]
        self.alive = False
        self.chat_seq = 0

    def send(self, data):
        try:
            self.sock.sendto(data, self.server)
        except OSError:
            pass

    def start(self, now):
        self.send(p_code(CODE_QUERYSTATE))
        self.loop.at(now + 1.0, self.check_join)

    def check_join(self, now):
        if not self.joined:
            self.start(now)  # the query or its answer was lost

    def on_datagram(self, data, addr):
        now = time.monotonic()
        if len(data) < 4:
            return
        (code,) = struct.unpack_from("<i", data)
        if code == CODE_QUERYRESULT and not self.joined:
            self.joined = True
            self.last_heard = now
            self.send(p_strings(CODE_JOIN, b"netload", self.name))
            self.send(p_strings(CODE_SETNAME, self.name))
            self.send(p_tagged_int(CODE_SETCHARACTER, self.rng.randrange(3)))
            self.accepted = self.named = False
            self.loop.at(now + 0.5, self.ready)
            self.loop.at(now + 1.0, self.check_accepted)
            self.generation += 1
            gen = self.generation
            self.loop.at(now + 1.0 / 30, lambda t: self.tick(t, gen))
            return
        if code == CODE_SAY:
            # A line relayed just before a leave took effect still came back.
            texts = decode_strings(data)
            if len(texts) >= 2 and texts[1] in self.said:
                self.said.discard(texts[1])
                self.chat_back += 1
        if not self.joined:
            return
        # Silence counts from the first answer to the join: a join lost on
        # the way or refused by a full game is the handshake's, retried below.
        if self.accepted and self.last_heard is not None:
            self.longest_silence = max(self.longest_silence, now - self.last_heard)
        self.last_heard = now
        if code == CODE_LOCALSTATE and len(data) >= 13 and struct.unpack_from("<i", data, 9)[0] == 2 \
                and not self.accepted:
            return  # the game is full (a slot taken while this one was away): asked again below
        if code in (CODE_YOURID, CODE_MAP, CODE_LOCALSTATE, CODE_PLAYERSTATE):
            self.accepted = self.ever_accepted = True  # any of them: its id alone may be lost on the way
        if code == CODE_SETNAME:
            texts = decode_strings(data)
            if len(texts) >= 2 and texts[1] == self.name:
                self.named = True
        elif code == CODE_LOCALSTATE and len(data) >= 13:
            self.alive = struct.unpack_from("<i", data, 9)[0] == 0

    def check_accepted(self, now):
        if self.joined and not self.accepted:  # the join or every answer was lost: again
            self.joined = False
            self.last_heard = None
            self.start(now)

    def ready(self, now):
        if not self.joined:
            return
        self.send(p_code(CODE_READY))
        # Nothing is resent in this protocol: a lost name would mute the player for good.
        self.send(p_strings(CODE_SETNAME, self.name))
        self.alive = True

    def tick(self, now, gen):
        if not self.joined or gen != self.generation:
            return  # left since, or joined again with a walk of its own
        rng = self.rng
        for axis in (0, 2):
            self.position[axis] = max(-40.0, min(40.0, self.position[axis] + rng.uniform(-0.5, 0.5)))
        facing = (rng.uniform(-1, 1), 0.0, rng.uniform(-1, 1))
        self.send(p_state(CODE_PLAYERSTATE, self.position, facing, (0.0, 0.0, 0.0)))
        r = rng.random()
        if r < 0.1:
            self.send(p_words(CODE_SHOT, [float(v) for v in self.position] + [float(v) for v in facing]))
        elif r < 0.1 + 1.0 / 45:  # a chat line about every 1.5 s
            if not (self.accepted and self.named):
                # Not in the game yet, or nameless (the server lets no
                # nameless player talk): the line is not said, the name is
                # sent again as a player would retype it.
                if self.accepted:
                    self.send(p_strings(CODE_SETNAME, self.name))
                self.loop.at(now + 1.0 / 30, lambda t: self.tick(t, gen))
                return
            text = b"%s line %d" % (self.name, self.chat_seq)
            self.chat_seq += 1
            self.said.add(text)
            self.chat_sent += 1
            self.send(p_strings(CODE_SAY, text))
        elif r < 0.1 + 1.0 / 45 + 1.0 / 600:  # a ready request now and then (waiting after a death)
            self.send(p_code(CODE_READY))
        elif r < 0.1 + 1.0 / 45 + 1.0 / 600 + 1.0 / 1800 and self.args.rejoin:  # leave, and come back soon
            self.send(p_code(CODE_LEAVE))
            self.joined = False
            self.last_heard = None
            self.rejoins += 1
            self.loop.at(now + rng.uniform(0.3, 1.5), self.start)
            return
        self.loop.at(now + 1.0 / 30, lambda t: self.tick(t, gen))


# ---------------------------------------------------------------- the flooder

def flood(seconds, rate, seed):
    """Another process: malformed datagrams from a stranger, valid-looking
    states from a stranger, and chat bursts from a joined client."""
    rng = random.Random(seed)
    stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stranger.bind(("127.0.0.250", 0))
    talker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    talker.bind(("127.0.0.251", 0))
    talker.settimeout(1.0)
    server = ("127.0.0.1", PORT)
    # The talker joins first, as an honest client would.
    for _ in range(10):
        talker.sendto(p_code(CODE_QUERYSTATE), server)
        try:
            while struct.unpack_from("<i", talker.recv(2048))[0] != CODE_QUERYRESULT:
                pass
            break
        except socket.timeout:
            continue
    talker.sendto(p_strings(CODE_JOIN, b"netload", b"Flooder"), server)
    talker.sendto(p_strings(CODE_SETNAME, b"Flooder"), server)
    talker.setblocking(False)
    stranger.setblocking(False)

    def drain():
        try:
            while True:
                talker.recv(2048)
        except (BlockingIOError, OSError):
            pass

    end = time.monotonic() + seconds
    sent = 0
    start = time.monotonic()
    line = b"x" * 200
    while time.monotonic() < end:
        kind = rng.random()
        try:
            if kind < 0.5:  # malformed: random bytes, codes of every body kind, wild counts and lengths
                n = rng.choice([1, 3, 7, 8, 12, 64, 1024, 1500])
                data = bytearray(rng.getrandbits(8) for _ in range(min(n, 96))) + bytes(max(0, n - 96))
                if n >= 8 and rng.random() < 0.7:
                    struct.pack_into("<ii", data, 0, rng.choice([1, 3, 4, 999, 1014, 2009, 2012, 5000, -1]),
                                     rng.choice([0x7FFFFFFF, -1, 255, 1000]))
                stranger.sendto(bytes(data), server)
            elif kind < 0.7:  # a stranger's valid-looking state
                stranger.sendto(p_state(CODE_PLAYERSTATE, (1.0, 2.0, 3.0), (0.0, 0.0, 1.0), (0.0, 0.0, 0.0)), server)
            else:  # a burst of long chat lines
                for _ in range(50):
                    talker.sendto(p_strings(CODE_SAY, line), server)
                sent += 49
        except OSError:
            pass
        sent += 1
        drain()
        ahead = sent / rate - (time.monotonic() - start)
        if ahead > 0:
            time.sleep(ahead)
    talker.sendto(p_code(CODE_LEAVE), server)
    print("netload: flooder sent %d datagrams (%.0f a second)" % (sent, sent / max(1e-9, time.monotonic() - start)),
          flush=True)


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build/test", help="build folder holding game/torvi")
    ap.add_argument("--clients", type=int, default=15)
    ap.add_argument("--npcs", type=int, default=None,
                    help="computer players on the host (default: the slots the host, clients and flooder leave, of 16)")
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--loss", action="store_true", help="relay that drops, duplicates and reorders 5%%")
    ap.add_argument("--flood", action="store_true", help="one flooding client")
    ap.add_argument("--flood-rate", type=float, default=20000, help="flooder datagrams a second")
    ap.add_argument("--no-rejoin", dest="rejoin", action="store_false", help="clients never leave and rejoin")
    ap.add_argument("--max-silence", type=float, default=1.0, help="seconds; longer fails")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    if args.npcs is None:
        args.npcs = max(0, 15 - args.clients - (1 if args.flood else 0))
    if args.clients > 200:
        sys.exit("netload: at most 200 clients (127.0.0.10 to 127.0.0.209)")

    workdir = tempfile.mkdtemp(prefix="torvi-netload-")
    host = Host(args.build, args.npcs, workdir)
    failures = []
    try:
        if not host.start_game():
            failures.append("the host did not open the game")
            raise SystemExit
        rng = random.Random(args.seed)
        loop = Loop()
        clients = [Client(loop, i, "127.0.0.%d" % (10 + i), args, random.Random(rng.random()))
                   for i in range(args.clients)]
        now = time.monotonic()
        for i, c in enumerate(clients):
            loop.at(now + 0.05 * i, c.start)
        loop.run(now + 3.0)  # everyone in
        for c in clients:
            c.longest_silence = 0.0
            c.chat_sent = c.chat_back = 0
            c.said.clear()
        flooder = None
        if args.flood:
            flooder = multiprocessing.Process(target=flood, args=(args.seconds, args.flood_rate, args.seed))
            flooder.start()
        host.step_cost()  # from here on
        logs0 = host.log_bytes()
        start = time.monotonic()
        rss = []

        def sample(now):
            rss.append(host.memory_kb()[0])
            if host.proc.poll() is None:
                loop.at(now + 1.0, sample)

        loop.at(start, sample)
        loop.run(start + args.seconds)
        elapsed = time.monotonic() - start
        cost = host.step_cost()
        logs1 = host.log_bytes()
        loop.run(time.monotonic() + 1.0)  # the last chat lines come back
        if flooder:
            flooder.join(10)
            if flooder.is_alive():
                flooder.terminate()

        crashed = host.proc.poll() is not None
        if crashed:
            failures.append("the host ended during the run (exit %s)" % host.proc.returncode)
        rss_now, peak = host.memory_kb()

        print("netload: %d clients, %d computer players, %.0f s%s%s" % (
            args.clients, args.npcs, elapsed, ", 5% loss" if args.loss else "", ", one flooder" if args.flood else ""))
        if cost:
            steps, mean, median, p99, worst = cost
            print("host: %.1f steps a second; server step mean %.3f%% of the 16.67 ms frame, median %.2f%%, "
                  "99th percentile %.2f%%, peak %.3f%%" % (steps / elapsed, mean, median, p99, worst))
            # A burst (some steps far dearer than the rest) shows here at a
            # glance; the machines are shared, so it is a figure, not a check.
            print("host: 99th percentile step %s the median" % (
                "%.1f times" % (p99 / median) if median > 0 else "(no median)"))
        else:
            failures.append("the host did not report its step cost")
        print("host: peak memory %.1f MB" % (peak / 1024.0))
        if len(rss) >= 9:
            third = len(rss) // 3
            middle = sum(rss[third:2 * third]) / third
            last = sum(rss[-third:]) / third
            growth = (last - middle) / 1024.0
            print("host: memory %.1f MB in the middle third, %.1f MB in the last (%+.1f MB)" % (
                middle / 1024.0, last / 1024.0, growth))
            if last > middle * 1.25 and growth > 64:
                failures.append("the host's memory keeps growing")
        print("host: log files grew %d bytes (%.0f a second)" % (logs1 - logs0, (logs1 - logs0) / elapsed))
        print("%-8s %12s %20s %8s" % ("client", "silence (s)", "chat back", "rejoins"))
        end = time.monotonic()
        for c in clients:
            if c.joined and c.accepted and c.last_heard is not None:
                c.longest_silence = max(c.longest_silence, end - c.last_heard)
            share = c.chat_back / c.chat_sent if c.chat_sent else 1.0
            print("%-8s %12.3f %8d/%-4d %4.0f%% %8d" % (c.name.decode(), c.longest_silence, c.chat_back, c.chat_sent,
                                                      share * 100, c.rejoins))
            if not c.ever_accepted:
                failures.append("%s was never given a slot" % c.name.decode())
            elif c.longest_silence > args.max_silence:
                failures.append("%s heard nothing for %.2f s" % (c.name.decode(), c.longest_silence))
        for c in clients:
            if c.joined:
                c.send(p_code(CODE_LEAVE))
    except SystemExit:
        pass
    finally:
        code = host.stop()
        if code != 0 and not failures:
            failures.append("the host exited with %s" % code)
        if failures or os.environ.get("NETLOAD_VERBOSE"):
            with host.lock:
                tail = host.lines[-40:]
            print("netload: host output (last lines):\n  " + "\n  ".join(tail))
        shutil.rmtree(workdir, ignore_errors=True)
    for f in failures:
        print("netload: FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
