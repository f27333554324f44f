#!/usr/bin/python3
"""Wall time per plug-in file: Scanlet (started as the scanner starts it, in a fresh home) beside
Ardour's scanner (ardour-vst-scanner -f, a fresh cache); each file ROUNDS times by each,
alternating, and the medians.
Usage: time_scans.py BUILD/app/Scanlet ROUNDS PLUGIN.so...  (use a release build)"""
import os, shutil, statistics, subprocess, sys, tempfile, time
scanlet = sys.argv[1]
rounds = int(sys.argv[2])
files = sys.argv[3:]
ardour = "/usr/lib/ardour7/ardour-vst-scanner"
base = {k: v for k, v in os.environ.items() if not (k.startswith(("HOME", "XDG_", "LD_", "DISPLAY", "ASAN", "UBSAN", "LSAN")))}
def run_scanlet(f, home):
    env = dict(base, HOME=home)
    out = os.path.join(home, "out"); dbg = os.path.join(home, "dbg")
    t = time.perf_counter()
    r = subprocess.run([scanlet, f'"path={f};output={out};debug={dbg}"'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    dt = time.perf_counter() - t
    ok = r.returncode == 0 and os.path.exists(out)
    return dt, ok
def run_ardour(f, home):
    env = dict(base, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"), LD_LIBRARY_PATH="/usr/lib/ardour7")
    t = time.perf_counter()
    r = subprocess.run([ardour, "-f", f], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    dt = time.perf_counter() - t
    return dt, r.returncode == 0
print(f"{'file':34} {'Scanlet ms':>11} {'Ardour ms':>10} {'ratio':>6}")
ratios = []
for f in files:
    s, a = [], []
    sok = aok = True
    for _ in range(rounds):
        for which, runner, into in (("s", run_scanlet, s), ("a", run_ardour, a)):
            home = tempfile.mkdtemp(prefix="w136-speed-")
            dt, ok = runner(f, home)
            shutil.rmtree(home, ignore_errors=True)
            into.append(dt)
            if which == "s": sok = sok and ok
            else: aok = aok and ok
    ms, ma = statistics.median(s) * 1000, statistics.median(a) * 1000
    ratios.append(ms / ma)
    print(f"{os.path.basename(f):34} {ms:11.1f} {ma:10.1f} {ms/ma:6.2f}" + ("" if sok else " (Scanlet: no result)") + ("" if aok else " (Ardour failed)"))
print(f"median ratio Scanlet/Ardour: {statistics.median(ratios):.2f}")
