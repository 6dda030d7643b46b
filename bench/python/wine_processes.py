"""Finding Wine's processes of this prefix in /proc, and the CPU they have used."""
import os

WINE_DIR = "/usr/lib/wine/"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of a process so far; 0 once it has gone."""
    try:
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS     # utime, stime


def processes_running(name):
    """Wine processes of this WINEPREFIX whose command line names `name`."""
    prefix = os.environ["WINEPREFIX"].rstrip("/")
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            command = open(f"/proc/{pid}/cmdline", "rb").read()
            environ = open(f"/proc/{pid}/environ", "rb").read()
            program = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        # The Wine process itself, not the launcher script that names the program too.
        if (name.encode() in command and b"WINEPREFIX=" + prefix.encode() + b"\0" in environ
                and program.startswith(WINE_DIR)):
            found.append(int(pid))
    return found


def wine_server():
    return processes_running("wineserver")[:1]
