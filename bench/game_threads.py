#!/usr/bin/env python3
"""The whole game's cost in steady states, from the kernel's per-thread counters.

Plays the scenarios that bench_game_scenes writes in the real game (SDL backend) under an Xvfb of
its own, and over a window of each reads, for every thread of the game and for the X server:
CPU time (/proc/<pid>/task/<tid>/schedstat, nanoseconds) and context switches (status:
voluntary ones are the thread's wakeups from sleep, a wait for an X reply included, involuntary
ones preemptions), and counts the frames the X server sees drawn into the game's window
(bench_x_frames). Figures are per
second of the window; each scene runs --runs times and the median run is shown. Several
--program options compare builds: their runs alternate, so a machine whose load drifts weighs on
each alike.

    python3 bench/game_threads.py [--build build] [--program GAME ...] [--runs 3] [--seconds 5] [scene ...]

The "still" scene (nothing on the screen changes, a long timed wait) is the reference the others
stand beside: what the process costs when it has nothing to do. A display refreshes 60 times a
second here (Xvfb reports no rate; the game then takes 60).
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# name: (scenario, [(phase, seconds after the window first shows, seconds measured)])
SCENES = {
    "still": ("still", [("idle", 2.0, None)]),
    # Inside the first transition (6 s from the start), clear of the scene captures at its start.
    "crossfade": ("crossfade", [("crossfade", 1.0, 4.0)]),
    "wipe": ("wipe", [("rule wipe", 1.0, 4.0)]),
    "clickwait": ("clickwait", [("idle click wait", 2.0, None)]),
    # The movie plays 8 s from the start; after it the game waits.
    "movie": ("movie", [("movie playing", 1.0, 5.0), ("after the movie", 10.0, None)]),
}


def read_threads(pid):
    """{tid: (name, cpu ns, voluntary, involuntary)} of the process's live threads."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(f"{base}/schedstat") as f:
                ns = int(f.read().split()[0])
            with open(f"{base}/comm") as f:
                name = f.read().strip()
            voluntary = involuntary = 0
            with open(f"{base}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        voluntary = int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        involuntary = int(line.split()[1])
        except (OSError, ValueError, IndexError):
            continue
        out[tid] = (name, ns, voluntary, involuntary)
    return out


def delta(before, after, seconds):
    """Per-thread figures per second: [(name, cpu ms/s, wakeups/s, preemptions/s)], the main
    thread (tid == pid) first; threads that started in the window count from zero."""
    rows = []
    for tid, (name, ns, vol, inv) in after.items():
        _, ns0, vol0, inv0 = before.get(tid, (name, 0, 0, 0))
        rows.append((tid, name, (ns - ns0) / 1e6 / seconds, (vol - vol0) / seconds, (inv - inv0) / seconds))
    rows.sort(key=lambda r: (int(r[0]), r[1]))
    return [r[1:] for r in rows]


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as r:
            number = r.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def stop(proc):
    if proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def run_scene(args, program, xvfb, scenes_dir, scenario, phases):
    """One run: {phase: {"threads": rows, "x": cpu ms/s, "fps": frames/s}}."""
    with tempfile.TemporaryDirectory(prefix="vell-game-threads-") as home:
        env = dict(os.environ)
        for sub in ("config", "data", "run"):
            os.makedirs(os.path.join(home, sub))
        os.chmod(os.path.join(home, "run"), 0o700)
        env.update(DISPLAY=xvfb.display, VELL_PLATFORM="sdl", XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=os.path.join(home, "run"))
        env.pop("WAYLAND_DISPLAY", None)
        game = subprocess.Popen([program, "-s", os.path.join(scenes_dir, scenario + ".sec5")], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        frames = subprocess.Popen([args.frames, "tessaro09sys"], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        try:
            if frames.stdout.readline().strip() != "ready":
                raise RuntimeError(f"{scenario}: the game's window did not show")
            shown = time.monotonic()

            def count():
                frames.stdin.write("\n")
                frames.stdin.flush()
                return int(frames.stdout.readline())

            results = {}
            for phase, at, seconds in phases:
                seconds = seconds or args.seconds
                time.sleep(max(0.0, shown + at - time.monotonic()))
                if game.poll() is not None:
                    raise RuntimeError(f"{scenario}: the game ended")
                t0, n0, g0, x0 = time.monotonic(), count(), read_threads(game.pid), read_threads(xvfb.proc.pid)
                time.sleep(seconds)
                t1, n1, g1, x1 = time.monotonic(), count(), read_threads(game.pid), read_threads(xvfb.proc.pid)
                span = t1 - t0
                results[phase] = {"threads": delta(g0, g1, span),
                                  "x": sum(r[1] for r in delta(x0, x1, span)),
                                  "fps": (n1 - n0) / span}
            return results
        finally:
            stop(game)
            frames.stdin.close()
            stop(frames)


def summary(result):
    threads = result["threads"]
    return {"cpu": sum(r[1] for r in threads), "wakeups": sum(r[2] for r in threads),
            "preempted": sum(r[3] for r in threads), "main": threads[0][1] if threads else 0.0,
            "x": result["x"], "fps": result["fps"]}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(here, "..", "build"))
    p.add_argument("--program", action="append", help="a game to measure (default: <build>/app/tessaro09sys)")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--seconds", type=float, default=5.0, help="length of a measured window")
    p.add_argument("scenes", nargs="*", default=list(SCENES))
    args = p.parse_args()
    args.program = args.program or [os.path.join(args.build, "app", "tessaro09sys")]
    args.frames = os.path.join(args.build, "bench", "bench_x_frames")
    for s in args.scenes:
        if s not in SCENES:
            p.error(f"unknown scene {s} (known: {', '.join(SCENES)})")
    xvfb = Xvfb()
    try:
        with tempfile.TemporaryDirectory(prefix="vell-game-scenes-") as scenes_dir:
            subprocess.run([os.path.join(args.build, "bench", "bench_game_scenes"), scenes_dir], check=True)
            several = len(args.program) > 1
            print(f"{'phase':<18} {'CPU ms/s':>9} {'main':>7} {'wakeups/s':>10} {'preempt/s':>10} "
                  f"{'X ms/s':>7} {'frames/s':>9}   threads (CPU ms/s, wakeups/s)")
            for name in args.scenes:
                scenario, phases = SCENES[name]
                runs = {program: [] for program in args.program}
                for _ in range(args.runs):
                    for program in args.program:
                        runs[program].append(run_scene(args, program, xvfb, scenes_dir, scenario, phases))
                for phase, _, _ in phases:
                    for program in args.program:
                        results = [r[phase] for r in runs[program]]
                        cpu = [summary(r)["cpu"] for r in results]
                        median = results[cpu.index(statistics.median_low(cpu))]
                        s = summary(median)
                        per_thread = ", ".join(f"{t[0]} {t[1]:.2f}/{t[2]:.0f}" for t in median["threads"]
                                               if t[1] or t[2])
                        label = f"{phase} [{args.program.index(program) + 1}]" if several else phase
                        print(f"{label:<18} {s['cpu']:>9.2f} {s['main']:>7.2f} {s['wakeups']:>10.1f} "
                              f"{s['preempted']:>10.1f} {s['x']:>7.2f} {s['fps']:>9.1f}   {per_thread}")
                        print(f"{'':<18} runs: " + " | ".join(f"{summary(r)['cpu']:.2f} ms/s, "
                                                             f"{summary(r)['wakeups']:.0f} w/s, "
                                                             f"{summary(r)['fps']:.0f} f/s" for r in results))
                    sys.stdout.flush()
            if several:
                for i, program in enumerate(args.program):
                    print(f"[{i + 1}] {program}")
    finally:
        xvfb.close()


if __name__ == "__main__":
    main()
