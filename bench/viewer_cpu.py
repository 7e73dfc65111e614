#!/usr/bin/env python3
"""Processor time of the viewer walking a map beside the viewer animating
sydney, measured in turns within the same minutes.

Run under a display, e.g.
  xvfb-run -a -s "-screen 0 1024x768x24" python3 bench/viewer_cpu.py build/app/kestrane

For each turn the viewer is started on sydney (which animates) and on
freedoom2's MAP01 (with Up and Left held down through the X test extension,
so the camera walks and turns); after it settles, the user and system time of
its process (/proc/PID/stat, all threads) over SECONDS of wall time is the
figure. Prints each turn and the ratio of the means, map over sydney.
"""
import ctypes
import os
import subprocess
import sys
import tempfile
import time

SYDNEY = ["/usr/share/assimp/models/MD2/sydney.md2", "/usr/share/assimp/models/MD2/sydney.bmp"]
MAP = ["/usr/share/games/doom/freedoom2.wad", "MAP01"]

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("viewer_cpu: no X display (run it under xvfb-run)")


def find_window(prefix):
    """The first window (depth first) whose name starts with prefix, or 0."""
    stack = [x11.XDefaultRootWindow(display)]
    while stack:
        w = stack.pop()
        name = ctypes.c_char_p()
        if x11.XFetchName(display, w, ctypes.byref(name)) and name.value and name.value.decode(errors="replace").startswith(prefix):
            return w
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if x11.XQueryTree(display, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(n)):
            stack.extend(children[i] for i in range(n.value))
    return 0


def keys(names, down):
    for k in names:
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(k.encode()))
        xtst.XTestFakeKeyEvent(display, code, 1 if down else 0, 0)
    x11.XFlush(display)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def turn(viewer, args, held, seconds, settle):
    env = dict(os.environ, KESTRANE_REGISTRY=os.path.join(tempfile.mkdtemp(), "registry.sqlite3"))
    p = subprocess.Popen([viewer] + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        w = 0
        for _ in range(200):
            w = find_window("Kestrane")
            if w:
                break
            time.sleep(0.1)
        if not w:
            raise RuntimeError("the viewer's window did not appear")
        time.sleep(settle)
        x11.XRaiseWindow(display, w)
        x11.XSetInputFocus(display, w, 1, 0)  # RevertToPointerRoot
        x11.XSync(display, 0)
        if held:
            keys(held, True)
        c0, t0 = cpu_seconds(p.pid), time.monotonic()
        time.sleep(seconds)
        c1, t1 = cpu_seconds(p.pid), time.monotonic()
        if held:
            keys(held, False)
        if p.poll() is not None:
            raise RuntimeError("the viewer ended early")
        return (c1 - c0) / (t1 - t0)
    finally:
        p.terminate()
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()


def main():
    viewer = sys.argv[1] if len(sys.argv) > 1 else "build/app/kestrane"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    turns = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    sydney, walk = [], []
    for i in range(turns):
        sydney.append(turn(viewer, SYDNEY, [], seconds, 3))
        walk.append(turn(viewer, MAP, ["Up", "Left"], seconds, 6))
        print(f"turn {i + 1}: sydney {sydney[-1]:.3f} s/s, MAP01 walking {walk[-1]:.3f} s/s, "
              f"ratio {walk[-1] / sydney[-1]:.2f}", flush=True)
    s, m = sum(sydney) / turns, sum(walk) / turns
    print(f"{viewer}: mean sydney {s:.3f}, MAP01 walking {m:.3f} processor seconds per second: ratio {m / s:.2f}")


if __name__ == "__main__":
    main()
