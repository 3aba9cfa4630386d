#!/usr/bin/env python3
"""Marlinsetup side by side with a peer installer system (Debian's NSIS).

Generates one payload, builds it with marlinpack and with makensis (zlib,
not solid), then installs and uninstalls both under Wine, each round in fresh
32-bit prefixes copied from one template, alternating which system goes
first. Prints every round and the medians with their ratios: install,
uninstall, wineserver CPU during each, the native inflate-and-write floor,
the same files copied under Wine with plain file calls (the Wine floor),
build time and build memory. See bench/README.md.

Run from the worktree after `make demo` (it needs build/marlinpack,
build/stub.exe and the cross-built ui_driver). Installs the nsis package with
apt-get when makensis is missing.
"""
import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MARLINPACK = os.path.join(ROOT, "build", "marlinpack")
STUB = os.path.join(ROOT, "build", "stub.exe")
UI_DRIVER = os.path.join(ROOT, "build", "win32", "tests", "ui", "ui_driver.exe")
WRITE_FLOOR = os.path.join(ROOT, "build", "win32", "bench", "peer", "write_floor.exe")

PRODUCT = "MarlinPeerBench"
TITLE = "Marlin Peer Bench"
OURS_DIR = r"C:\bench\marlin"
PEER_DIR = r"C:\bench\peer"
FLOOR_DIR = r"C:\floor"
PEER_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\PeerBench"
LONG_WAIT_MS = 900000

WORDS = ["the", "installer", "file", "folder", "registry", "value", "program", "setup", "Windows",
         "return", "const", "int", "if", "for", "while", "struct", "char", "unsigned", "void",
         "static", "include", "package", "script", "record", "shortcut", "compress", "version",
         "language", "text", "error"]


def log(text):
    print(text, flush=True)


# ---- payload ----

def text_pool(rng, size):
    """Text-like bytes: words of a small vocabulary with a skewed distribution,
    compressing like source code and documents (about 3:1 with zlib)."""
    weights = [0.85 ** k for k in range(len(WORDS))]
    words = [w.encode() for w in WORDS]
    out = bytearray()
    while len(out) < size:
        picked = rng.choices(words, weights, k=200000)
        seps = rng.choices([b" ", b"\n"], [8, 1], k=200000)
        out += b"".join(w + s for w, s in zip(picked, seps))
    return bytes(out[:size])


def generate_payload(folder, files, megabytes, seed):
    """files files of megabytes MiB in total, in 40 folders of 3 subfolders;
    even-numbered files text-like, odd ones random. Returns the relative
    paths of files and folders."""
    rng = random.Random(seed)
    pool = text_pool(rng, 32 << 20)
    mean = (megabytes << 20) // files
    paths, folders = [], set()
    for i in range(files):
        sub = "d%02d/s%d" % (i % 40, (i // 40) % 3)
        folders.add(sub.split("/")[0])
        folders.add(sub)
        size = mean // 2 + rng.randrange(mean + 1)
        if i % 2 == 0:
            start = rng.randrange(len(pool) - size)
            data = pool[start:start + size]
            name = "file%05d.txt" % i
        else:
            data = rng.randbytes(size)
            name = "file%05d.bin" % i
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
        rel = sub + "/" + name
        with open(os.path.join(folder, rel), "wb") as f:
            f.write(data)
        paths.append(rel)
    return paths, sorted(folders)


def big_file(path, size, seed):
    """One text-like file of size bytes (the pool's period is far beyond
    deflate's window, so it compresses like fresh text)."""
    rng = random.Random(seed)
    pool = text_pool(rng, 32 << 20)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            start = rng.randrange(len(pool) // 2)
            piece = pool[start:start + min(left, len(pool) // 2)]
            f.write(piece)
            left -= len(piece)


def write_projects(work, paths, folders, payload="payload"):
    """The two projects: ours (TOML) and the peer's (NSIS script); the peer's
    uninstaller deletes each file and folder by name, as a log does."""
    with open(os.path.join(work, "bench.toml"), "w") as f:
        f.write('[product]\nname = "%s"\ntitle = "%s"\ninstall_path = "%s"\n'
                'register_uninstall = true\n\n[wizard]\npages = ["ready", "installing", "finish"]\n\n'
                '[[files]]\nsources = ["%s/*"]\n'
                % (PRODUCT, TITLE, OURS_DIR.replace("\\", "\\\\"), payload))
    lines = ['Unicode false', 'Name "Peer Bench"', 'OutFile "peer-setup.exe"', 'SetCompressor zlib',
             'InstallDir "%s"' % PEER_DIR, 'RequestExecutionLevel admin',
             'Page directory', 'Page instfiles', 'UninstPage uninstConfirm', 'UninstPage instfiles',
             'Section', '  SetOutPath "$INSTDIR"', '  File /r "%s/*"' % payload,
             '  WriteUninstaller "$INSTDIR\\uninstall.exe"',
             '  WriteRegStr HKLM "%s" "DisplayName" "Peer Bench"' % PEER_KEY,
             '  WriteRegStr HKLM "%s" "UninstallString" \'"$INSTDIR\\uninstall.exe"\'' % PEER_KEY,
             'SectionEnd', 'Section Uninstall', '  DeleteRegKey HKLM "%s"' % PEER_KEY]
    lines += ['  Delete "$INSTDIR\\%s"' % p.replace("/", "\\") for p in paths]
    lines += ['  RMDir "$INSTDIR\\%s"' % d.replace("/", "\\") for d in sorted(folders, reverse=True)]
    lines += ['  Delete "$INSTDIR\\uninstall.exe"', '  RMDir "$INSTDIR"', 'SectionEnd']
    with open(os.path.join(work, "peer.nsi"), "w") as f:
        f.write("\n".join(lines) + "\n")


# ---- processes ----

def run_measured(command, cwd=None):
    """Runs command; returns (wall seconds, peak resident MiB, exit code).
    /usr/bin/time reports the peak of the command alone (a child forked from
    this process would inherit this process's peak)."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.monotonic()
        code = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, cwd=cwd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        wall = time.monotonic() - start
        lines = report.read().split()
    return wall, (int(lines[-1]) if lines else 0) / 1024.0, code


def ensure_makensis():
    if shutil.which("makensis"):
        return
    log("makensis is missing: installing Debian's nsis package")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "nsis"], check=True, env=env,
                   stdout=subprocess.DEVNULL)


class Prefix:
    """A Wine prefix of the benchmark's own; everything it starts ends with it."""

    def __init__(self, path, display):
        self.path = path
        self.env = dict(os.environ, WINEPREFIX=path, WINEDEBUG="-all", WINEARCH="win32", DISPLAY=display,
                        WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d")
        self.keeper = None

    def wine(self, *args, **kw):
        return subprocess.run(["wine"] + list(args), env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, **kw)

    def start(self, *args, stdout=subprocess.DEVNULL):
        return subprocess.Popen(["wine"] + list(args), env=self.env, stdout=stdout,
                                stderr=subprocess.DEVNULL)

    def warm(self):
        # A sleeping Windows program keeps the server and the system processes
        # up, so each measured program starts as it would on a running system.
        self.keeper = self.start(UI_DRIVER, "sleep", "ms=3600000")
        self.wine("cmd", "/c", "exit")

    def server_cpu(self):
        """CPU seconds used so far by this prefix's wineserver."""
        st = os.stat(self.path)
        # The server works in a folder named after the prefix's device and inode.
        server_dir = "server-%x-%x" % (st.st_dev, st.st_ino)
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                if os.path.basename(os.readlink("/proc/%s/cwd" % pid)) != server_dir:
                    continue
                with open("/proc/%s/comm" % pid) as f:
                    if not f.read().startswith("wineserver"):
                        continue
                with open("/proc/%s/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            except OSError:
                continue
        return 0.0

    def host(self, windows_path):
        return os.path.join(self.path, "drive_c", windows_path[3:].replace("\\", "/"))

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        if self.keeper:
            try:
                self.keeper.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.keeper.kill()


def make_template(path):
    env = dict(os.environ, WINEPREFIX=path, WINEDEBUG="-all", WINEARCH="win32", DISPLAY="",
               WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d")
    subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env)
    # No window manager runs on the benchmark's display.
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env)
    # The user's folders stay inside the prefix.
    users = os.path.join(path, "drive_c", "users")
    for user in os.listdir(users):
        for name in os.listdir(os.path.join(users, user)):
            link = os.path.join(users, user, name)
            if os.path.islink(link):
                os.unlink(link)
                os.mkdir(link)


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


class Driver:
    """ui_driver in a prefix; each output line stamped with the time and the
    wineserver's CPU when it arrived."""

    def __init__(self, prefix, steps):
        self.prefix = prefix
        self.lines = []
        self.process = prefix.start(UI_DRIVER, *steps, stdout=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read)
        self.reader.start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.append((time.monotonic(), self.prefix.server_cpu(), raw.decode(errors="replace").strip()))

    def finish(self, timeout):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = -1
        self.reader.join()
        return code

    def stamp(self, predicate, after=0):
        """(time, cpu, index) of the first line from index after that matches."""
        for index in range(after, len(self.lines)):
            stamp, cpu, line = self.lines[index]
            if predicate(line):
                return stamp, cpu, index
        raise RuntimeError("ui_driver did not report the expected step; it saw:\n  " +
                           "\n  ".join(l for _, _, l in self.lines))


# ---- the measured steps ----

def settle():
    """Writes back what earlier steps left in the page cache, so that no step
    is timed while the kernel flushes another's files."""
    os.sync()


def timed_silent(prefix, *args):
    """A program run to its end: (seconds, wineserver CPU seconds, exit code)."""
    settle()
    cpu = prefix.server_cpu()
    start = time.monotonic()
    code = prefix.wine(*args).returncode
    return time.monotonic() - start, prefix.server_cpu() - cpu, code


def timed_wizard(prefix, program, steps, what, pressed_line, done_when):
    """Runs program in the prefix and answers it with ui_driver's steps: the
    seconds and wineserver CPU from the driver's pressed_line to the first
    later line that done_when accepts."""
    settle()
    started = prefix.start(program)
    driver = Driver(prefix, steps)
    code = driver.finish(LONG_WAIT_MS / 1000 + 60)
    started.wait(timeout=60)
    if code != 0:
        raise RuntimeError("the wizard %s did not finish: %s" % (what, " | ".join(l for _, _, l in driver.lines)))
    pressed, cpu0, at = driver.stamp(lambda l: l == pressed_line)
    done, cpu1, _ = driver.stamp(done_when, at)
    return done - pressed, cpu1 - cpu0


def ours_wizard_install(prefix, installer):
    steps = ["wait", "class=#32770", "caption=%s Setup" % TITLE, "timeout=60000",
             "until", "id=1011", "value=&Install", "press", "id=1011",
             "until", "id=1012", "value=Finish", "timeout=%d" % LONG_WAIT_MS,
             "press", "id=1012", "gone"]
    return timed_wizard(prefix, installer, steps, "install", "pressed id=1011",
                        lambda l: l == 'text id=1012 value="Finish"')


def ours_wizard_uninstall(prefix):
    caption = "caption=%s Uninstall" % PRODUCT
    steps = ["wait", "class=#32770", caption, "timeout=60000", "press", "id=6", "gone",
             "wait", "class=#32770", caption, "has=1", "timeout=%d" % LONG_WAIT_MS,
             "press", "id=1", "gone"]
    return timed_wizard(prefix, OURS_DIR + "\\uninstall.exe", steps, "uninstall", "pressed id=6",
                        lambda l: l.startswith("window "))


def remaining_files(prefix, windows_folder):
    count = 0
    for _, _, names in os.walk(prefix.host(windows_folder)):
        count += len([n for n in names if n.lower() != "uninstall.exe"])
    return count


def floor_round(packed, target):
    """Inflates and writes every file natively: the floor no installer can beat."""
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    settle()
    start = time.monotonic()
    made = set()
    for rel, data, compressed in packed:
        folder = os.path.dirname(rel)
        if folder not in made:
            os.makedirs(os.path.join(target, folder), exist_ok=True)
            made.add(folder)
        fd = os.open(os.path.join(target, rel), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.write(fd, zlib.decompress(data) if compressed else data)
        os.close(fd)
    seconds = time.monotonic() - start
    shutil.rmtree(target, ignore_errors=True)
    return seconds


def silent_supported(template, display, work, installer):
    """Whether our installer knows /S: it then installs without a window and ends."""
    prefix = Prefix(os.path.join(work, "probe"), display)
    shutil.copytree(template, prefix.path, symlinks=True)
    try:
        prefix.warm()
        process = prefix.start(installer, "/S", "/D=C:\\bench\\probe")
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            return False
        return os.path.isdir(prefix.host(r"C:\bench\probe"))
    finally:
        prefix.stop()
        shutil.rmtree(prefix.path, ignore_errors=True)


# ---- main ----

def median(values):
    return statistics.median(values) if values else float("nan")


def ratio(a, b):
    return a / b if b else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build-rounds", type=int, default=3)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--megabytes", type=int, default=210)
    parser.add_argument("--silent", choices=["auto", "yes", "no"], default="auto",
                        help="also install and uninstall ours with /S (auto: when the stub knows it)")
    parser.add_argument("--big", type=int, default=0, metavar="MIB",
                        help="also build one file of MIB MiB with both tools and print their memory")
    parser.add_argument("--work", help="folder for the payload and the prefixes (default: a new one in /tmp)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    for needed in (MARLINPACK, STUB, UI_DRIVER, WRITE_FLOOR):
        if not os.path.exists(needed):
            sys.exit("missing %s: run make demo first" % needed)
    ensure_makensis()
    work = args.work or tempfile.mkdtemp(prefix="marlin-peer-bench.")
    os.makedirs(work, exist_ok=True)
    xvfb = None
    try:
        log("payload: %d files, %d MiB, half text-like, half random" % (args.files, args.megabytes))
        paths, folders = generate_payload(os.path.join(work, "payload"), args.files, args.megabytes, 20240601)
        write_projects(work, paths, folders)

        ours_cmd = [MARLINPACK, "bench.toml", "--stub", STUB, "-o", "setup.exe", "--threads", "2"]
        peer_cmd = ["makensis", "-V2", "peer.nsi"]
        builds = {"ours": [], "peer": []}
        for r in range(args.build_rounds):
            order = [("ours", ours_cmd), ("peer", peer_cmd)]
            for name, cmd in (order if r % 2 == 0 else order[::-1]):
                wall, rss, code = run_measured(cmd, cwd=work)
                if code != 0:
                    sys.exit("%s build failed (%d)" % (name, code))
                builds[name].append((wall, rss))
            log("build round %d: marlinpack %.2f s %.0f MiB; makensis %.2f s %.0f MiB" %
                (r + 1, builds["ours"][-1][0], builds["ours"][-1][1], builds["peer"][-1][0], builds["peer"][-1][1]))
        ours_installer = os.path.join(work, "setup.exe")
        peer_installer = os.path.join(work, "peer-setup.exe")
        log("installers: ours %d bytes, peer %d bytes" %
            (os.path.getsize(ours_installer), os.path.getsize(peer_installer)))

        packed = []
        for rel in paths:
            with open(os.path.join(work, "payload", rel), "rb") as f:
                data = f.read()
            squeezed = zlib.compress(data, 6)
            packed.append((rel, squeezed, True) if len(squeezed) < len(data) else (rel, data, False))

        template = os.path.join(work, "template")
        if not os.path.exists(os.path.join(template, "system.reg")):
            log("preparing a template prefix")
            make_template(template)
        xvfb, display = start_display()
        silent = args.silent == "yes" or (args.silent == "auto" and
                                          silent_supported(template, display, work, ours_installer))
        log("our /S: %s" % ("measured too" if silent else "not measured"))

        results = {k: [] for k in ("ours_install", "ours_install_cpu", "ours_uninstall", "ours_uninstall_cpu",
                                   "ours_silent_install", "ours_silent_install_cpu", "ours_silent_uninstall",
                                   "ours_silent_uninstall_cpu", "peer_install", "peer_install_cpu",
                                   "peer_uninstall", "peer_uninstall_cpu", "floor", "wine_floor")}

        def round_ours(r):
            prefix = Prefix(os.path.join(work, "ours-%d" % r), display)
            shutil.copytree(template, prefix.path, symlinks=True)
            try:
                prefix.warm()
                t, c = ours_wizard_install(prefix, ours_installer)
                results["ours_install"].append(t)
                results["ours_install_cpu"].append(c)
                t, c = ours_wizard_uninstall(prefix)
                results["ours_uninstall"].append(t)
                results["ours_uninstall_cpu"].append(c)
                left = remaining_files(prefix, OURS_DIR)
                line = "marlin wizard install %.2f s (server %.2f s), uninstall %.2f s (server %.2f s)%s" % (
                    results["ours_install"][-1], results["ours_install_cpu"][-1], t, c,
                    ", %d files left" % left if left else "")
                if silent:
                    t, c, code = timed_silent(prefix, ours_installer, "/S", "/D=" + OURS_DIR)
                    if code != 0:
                        raise RuntimeError("our /S install ended with %d" % code)
                    results["ours_silent_install"].append(t)
                    results["ours_silent_install_cpu"].append(c)
                    t2, c2, code = timed_silent(prefix, OURS_DIR + "\\uninstall.exe", "/S")
                    if code != 0:
                        raise RuntimeError("our /S uninstall ended with %d" % code)
                    results["ours_silent_uninstall"].append(t2)
                    results["ours_silent_uninstall_cpu"].append(c2)
                    line += "; silent %.2f s (server %.2f s), %.2f s (server %.2f s)" % (t, c, t2, c2)
                # What any program pays under Wine to write these files: a
                # plain copy of the payload into the same prefix.
                settle()
                floor = subprocess.run(["wine", WRITE_FLOOR, "Z:" + os.path.join(work, "payload").replace("/", "\\"),
                                        FLOOR_DIR], env=prefix.env, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, text=True)
                if floor.returncode != 0:
                    raise RuntimeError("the Wine floor's copy ended with %d" % floor.returncode)
                results["wine_floor"].append(float(floor.stdout.strip()))
                line += "; Wine floor %.2f s" % results["wine_floor"][-1]
                return line
            finally:
                prefix.stop()
                shutil.rmtree(prefix.path, ignore_errors=True)

        def round_peer(r):
            prefix = Prefix(os.path.join(work, "peer-%d" % r), display)
            shutil.copytree(template, prefix.path, symlinks=True)
            try:
                prefix.warm()
                t, c, code = timed_silent(prefix, peer_installer, "/S", "/D=" + PEER_DIR)
                if code != 0:
                    raise RuntimeError("the peer's install ended with %d" % code)
                results["peer_install"].append(t)
                results["peer_install_cpu"].append(c)
                # _?= runs the uninstaller in place, so that its process is the work.
                t2, c2, code = timed_silent(prefix, PEER_DIR + "\\uninstall.exe", "/S", "_?=" + PEER_DIR)
                results["peer_uninstall"].append(t2)
                results["peer_uninstall_cpu"].append(c2)
                left = remaining_files(prefix, PEER_DIR)
                return "peer silent install %.2f s (server %.2f s), uninstall %.2f s (server %.2f s)%s" % (
                    t, c, t2, c2, ", %d files left" % left if left else "")
            finally:
                prefix.stop()
                shutil.rmtree(prefix.path, ignore_errors=True)

        for r in range(args.rounds):
            steps = [round_ours, round_peer]
            if r % 2:
                steps.reverse()
            lines = [step(r) for step in steps]
            results["floor"].append(floor_round(packed, os.path.join(work, "floor")))
            with open("/proc/loadavg") as f:
                load = f.read().split()[0]
            log("round %d: %s; %s; floor %.2f s; load %s" % (r + 1, lines[0], lines[1], results["floor"][-1], load))

        m = {k: median(v) for k, v in results.items()}
        ob = (median([b[0] for b in builds["ours"]]), max(b[1] for b in builds["ours"]))
        pb = (median([b[0] for b in builds["peer"]]), max(b[1] for b in builds["peer"]))
        log("")
        log("medians of %d rounds (%d files, %d MiB)        Marlinsetup     peer    ratio" %
            (args.rounds, args.files, args.megabytes))
        rows = [("install: wizard (Install to Finish) vs silent", m["ours_install"], m["peer_install"], "s"),
                ("  wineserver CPU", m["ours_install_cpu"], m["peer_install_cpu"], "s"),
                ("uninstall: wizard (Yes to message) vs silent", m["ours_uninstall"], m["peer_uninstall"], "s"),
                ("  wineserver CPU", m["ours_uninstall_cpu"], m["peer_uninstall_cpu"], "s")]
        if silent:
            rows += [("install: silent vs silent", m["ours_silent_install"], m["peer_install"], "s"),
                     ("  wineserver CPU", m["ours_silent_install_cpu"], m["peer_install_cpu"], "s"),
                     ("uninstall: silent vs silent", m["ours_silent_uninstall"], m["peer_uninstall"], "s"),
                     ("  wineserver CPU", m["ours_silent_uninstall_cpu"], m["peer_uninstall_cpu"], "s")]
        rows += [("build (marlinpack 2 threads vs makensis)", ob[0], pb[0], "s"),
                 ("build memory, peak resident", ob[1], pb[1], "MiB")]
        for label, a, b, unit in rows:
            log("%-47s %8.2f %-3s %6.2f %-3s %6.2f" % (label, a, unit, b, unit, ratio(a, b)))
        log("%-47s %8.2f s" % ("floor: inflate and write natively", m["floor"]))
        log("%-47s %8.2f s" % ("Wine floor: plain copy of the files under Wine", m["wine_floor"]))
        log("%-47s %8.2f" % ("install (wizard) / floor", ratio(m["ours_install"], m["floor"])))
        log("%-47s %8.2f" % ("install (wizard) / Wine floor", ratio(m["ours_install"], m["wine_floor"])))
        log("%-47s %8.2f" % ("peer install (silent) / floor", ratio(m["peer_install"], m["floor"])))
        if silent:
            log("%-47s %8.2f" % ("install (silent) / floor", ratio(m["ours_silent_install"], m["floor"])))
        log("install rounds, marlin wizard: " + " ".join("%.2f" % t for t in results["ours_install"]))
        log("install rounds, peer silent:   " + " ".join("%.2f" % t for t in results["peer_install"]))

        if args.big:
            big_dir = os.path.join(work, "big")
            os.makedirs(os.path.join(big_dir, "payload"), exist_ok=True)
            big_file(os.path.join(big_dir, "payload", "big.txt"), args.big << 20, 7)
            write_projects(big_dir, ["big.txt"], [])
            wall_o, rss_o, code_o = run_measured(ours_cmd, cwd=big_dir)
            wall_p, rss_p, code_p = run_measured(peer_cmd, cwd=big_dir)
            if code_o or code_p:
                sys.exit("the build of the big file failed (marlinpack %d, makensis %d)" % (code_o, code_p))
            log("one %d MiB file: marlinpack %.2f s, %.0f MiB resident; makensis %.2f s, %.0f MiB resident" %
                (args.big, wall_o, rss_o, wall_p, rss_p))
    finally:
        if xvfb:
            xvfb.send_signal(signal.SIGTERM)
            xvfb.wait()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
