#!/usr/bin/env python3
"""What relaying UDP into a channel costs: the feeder against socat piped into the
writer, in turns, on one sender and one host, in one run. Prints figures and
asserts nothing.

Counted for the feeder: its own process and the Wine server. For the rivals:
socat, the writer and the Wine server. The host's process is counted for neither
(the Wine server serves it in both turns alike).

    relay_cost_bench.py WINE_RUN FEEDER_EXE WRITER_EXE HOST_EXE DRIVER_DLL
                        [--rate BITS] [--seconds S] [--rounds N] [--baseline-feeder EXE]
(--baseline-feeder: another build of the feeder, measured in the same turns.)
(WINEPREFIX: a booted prefix, as ./build.sh makes.)
"""
import argparse
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from wine_processes import cpu_seconds, processes_running, wine_server  # noqa: E402

LOOPBACK = "127.0.0.1"
CHANNEL = 3
TS_PACKET = 188
PACKETS_PER_DATAGRAM = 7
PID = 0x110
SETTLE_S = 4            # Wine starts the relay; the host has its first blocks
HOST_MARGIN_S = 3       # the host outlives the measured stretch
PACE_SLICE_S = 0.0005   # evenly paced, as a broadcast sender paces: about one datagram a slice
PERCENT = 100.0
MEGA = 1e6


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def datagram(counter):
    """Seven packets of one PID with running continuity counters."""
    packets = bytearray()
    for i in range(PACKETS_PER_DATAGRAM):
        cc = (counter * PACKETS_PER_DATAGRAM + i) & 0x0F
        packets += bytes([0x47, PID >> 8, PID & 0xFF, 0x10 | cc]) + bytes(TS_PACKET - 4)
    return bytes(packets)


class Sender(threading.Thread):
    """Sends datagrams to the port at `rate` bits per second until stopped."""

    def __init__(self, port, rate):
        super().__init__(daemon=True)
        self.port, self.rate, self.stopped = port, rate, threading.Event()

    def run(self):
        payloads = [datagram(n) for n in range(16)]
        bits = len(payloads[0]) * 8
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            start, sent = time.monotonic(), 0
            while not self.stopped.is_set():
                due = int((time.monotonic() - start) * self.rate / bits)
                while sent < due:
                    s.sendto(payloads[sent % len(payloads)], (LOOPBACK, self.port))
                    sent += 1
                time.sleep(PACE_SLICE_S)


def host_rate(output):
    """Mbit/s from the host's summary, over the time from its first to its last data."""
    for line in output.splitlines():
        if "from first to last data" in line:
            megabytes = float(line.split("MB/s over")[0].rsplit(";", 1)[1])
            return megabytes * 8
    return float("nan")


class Turn:
    """One relay into the channel while a host drains it."""

    def __init__(self, args, seconds):
        self.args = args
        self.host = subprocess.Popen(
            [args.wine_run, "64", args.host, "--dll", args.driver, "--channel", str(CHANNEL),
             "--seconds", str(SETTLE_S + seconds + HOST_MARGIN_S)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.relays = []

    def start_feeder(self, feeder, port):
        self.relays.append(subprocess.Popen(
            [self.args.wine_run, "64", feeder, f"{CHANNEL}=udp://{LOOPBACK}:{port}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(SETTLE_S)
        return processes_running(os.path.basename(feeder))

    def start_rivals(self, port):
        socat = subprocess.Popen(["socat", "-u", f"UDP-RECV:{port},bind={LOOPBACK}", "STDOUT"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        writer = subprocess.Popen([self.args.wine_run, "64", self.args.writer, "--file", "-",
                                   "--channel", str(CHANNEL)],
                                  stdin=socat.stdout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socat.stdout.close()    # the writer's now
        self.relays += [writer, socat]
        time.sleep(SETTLE_S)
        return [socat.pid] + processes_running(os.path.basename(self.args.writer))

    def relays_alive(self):
        return all(process.poll() is None for process in self.relays)

    def end(self):
        for process in self.relays:
            process.terminate()
            process.wait()
        output, _ = self.host.communicate()
        return host_rate(output)


def measure(pids, seconds):
    """Share of one core used by the processes and the Wine server over `seconds`."""
    counted = pids + wine_server()
    before, start = sum(map(cpu_seconds, counted)), time.monotonic()
    time.sleep(seconds)
    return (sum(map(cpu_seconds, counted)) - before) / (time.monotonic() - start)


def turn(args, port, feeder):
    """One turn of a feeder build, or of the rivals when `feeder` is None."""
    run = Turn(args, args.seconds)
    try:
        pids = run.start_feeder(feeder, port) if feeder else run.start_rivals(port)
        share = measure(pids, args.seconds) if pids else float("nan")
        if not run.relays_alive():
            share = float("nan")    # one ended within the turn: its time is not all counted
    finally:
        rate = run.end()
    return share, rate


def bits(text):
    units = {"K": 10**3, "M": 10**6, "G": 10**9}
    return int(float(text[:-1]) * units[text[-1].upper()]) if text[-1].upper() in units else int(text)


def main():
    parser = argparse.ArgumentParser()
    for name in ("wine_run", "feeder", "writer", "host", "driver"):
        parser.add_argument(name)
    parser.add_argument("--rate", type=bits, default="20M", help="bits per second (K, M, G)")
    parser.add_argument("--seconds", type=float, default=20.0, help="measured per turn")
    parser.add_argument("--rounds", type=int, default=3, help="turns of each")
    parser.add_argument("--baseline-feeder", help="another build of the feeder, measured beside this one")
    args = parser.parse_args()
    arms = [("feeder", args.feeder)]
    if args.baseline_feeder:
        arms.append(("baseline feeder", args.baseline_feeder))
    arms.append(("socat | writer", None))
    port = free_udp_port()
    sender = Sender(port, args.rate)
    sender.start()
    shares = {name: [] for name, _ in arms}
    print(f"relaying {args.rate / MEGA:.0f} Mbit/s of UDP into channel {CHANNEL}, {args.seconds:.0f} s a turn,"
          " percent of one core with the Wine server:")
    for _ in range(args.rounds):
        for name, feeder in arms:
            share, rate = turn(args, port, feeder)
            shares[name].append(share)
            print(f"  {name:16} {share * PERCENT:6.1f} %   (the host took {rate:.1f} Mbit/s)", flush=True)
    sender.stopped.set()
    rivals = shares["socat | writer"]
    for name, _ in arms:
        print(f"  median {name:16} {statistics.median(shares[name]) * PERCENT:6.1f} %", end="")
        if name != "socat | writer":
            ratios = [f / r for f, r in zip(shares[name], rivals)]
            print(f"   to socat | writer, per round {', '.join(f'{r:.2f}' for r in ratios)},"
                  f" median {statistics.median(ratios):.2f}", end="")
        print()

if __name__ == "__main__":
    main()
