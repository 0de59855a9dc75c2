"""Many small img files to PNG from Python: img_convert.convert() with
jobs=2 (two processes of this machine) and with a client of a Dask cluster
of two worker processes (a scheduler and two workers started here, on
loopback, as an operator starts them), beside the command line's
`img_convert -j 2 -f png -d` where this build has it, and convert() in one
process, which shows what a file costs.

The files: the conformance suite's good files and the examples, copied
under new names to 1,200 (60 with --smoke). Before anything is timed, one
run of each is checked: every PNG decodes to img_convert's pixels of its
file. Each figure is the median of several runs (one with --smoke), each
into a fresh folder; the cluster is started once, before its runs.

Where the time goes is taken from a profile of the one-process run: reading
through libimgread, encoding PNG through Pillow, making and renaming the
files, and the rest (Python's own work between them).

    /usr/bin/python3 bench/python_batch_bench.py BUILD_DIR WORK_DIR [--smoke]
"""
import cProfile
import os
import pstats
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def environment(build):
    """The build's package and libraries, for this process's children."""
    libraries = [os.path.join(build, "imgread"), os.path.join(build, "imgwrite")]
    return dict(os.environ, PYTHONPATH=os.path.join(build, "python"), PYTHONDONTWRITEBYTECODE="1",
                LD_LIBRARY_PATH=os.pathsep.join(
                    libraries + [p for p in [os.environ.get("LD_LIBRARY_PATH")] if p]))


def make_files(work, count):
    sources = sorted(os.path.join(ROOT, "suite", "good", n)
                     for n in os.listdir(os.path.join(ROOT, "suite", "good")) if n.endswith(".img"))
    sources += sorted(os.path.join(ROOT, "examples", n)
                      for n in os.listdir(os.path.join(ROOT, "examples")) if n.endswith(".img"))
    folder = os.path.join(work, "files")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    files, source_of = [], {}
    for i in range(count):
        source = sources[i % len(sources)]
        path = os.path.join(folder, "%04d-%s" % (i, os.path.basename(source)))
        shutil.copyfile(source, path)
        files.append(path)
        source_of[path] = source
    return files, source_of


class Cluster:
    """A scheduler and two single-threaded workers, from this Python, on
    loopback ports the system chooses; stopped by their processes' ids."""

    def __init__(self, env, folder):
        self.processes = []
        self.logs = []
        scheduler = self.start([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host",
                                "127.0.0.1", "--port", "0", "--dashboard-address", "127.0.0.1:0",
                                "--no-dashboard"], env)
        found = threading.Event()
        self.address = None

        def read_log():
            for line in scheduler.stderr:
                self.logs.append(line)
                match = re.search(r"Scheduler at:\s*(tcp://\S+)", line)
                if match and not found.is_set():
                    self.address = match.group(1)
                    found.set()
            found.set()

        threading.Thread(target=read_log, daemon=True).start()
        if not found.wait(120) or self.address is None:
            self.stop()
            raise RuntimeError("the scheduler did not start:\n" + "".join(self.logs))
        for n in (1, 2):
            self.start([sys.executable, "-m", "distributed.cli.dask_worker", self.address, "--host",
                        "127.0.0.1", "--nthreads", "1", "--no-nanny", "--no-dashboard",
                        "--local-directory", os.path.join(folder, "worker%d" % n)], env,
                       stderr=subprocess.DEVNULL)

    def start(self, argv, env, stderr=subprocess.PIPE):
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=stderr, text=True)
        self.processes.append(process)
        return process

    def stop(self):
        # The workers first, which would otherwise try to reach the
        # scheduler again.
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(60)
            except subprocess.TimeoutExpired:
                print("process %d did not stop on SIGTERM" % process.pid, file=sys.stderr)
                process.kill()
                process.wait()


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    return folder


def check(results, source_of, program):
    """Every PNG is img_convert's pixels of its file."""
    from PIL import Image

    import importlib.util

    module_source = importlib.util.spec_from_file_location("suite_make", os.path.join(ROOT, "suite", "make.py"))
    suite_make = importlib.util.module_from_spec(module_source)
    module_source.loader.exec_module(suite_make)
    expected = {}
    for result in results:
        if not result.ok:
            sys.exit("failed: %s" % result.error)
        source = source_of[result.file]
        if source not in expected:
            ppm = subprocess.run([program, source], capture_output=True, check=True).stdout
            expected[source] = [i[2] for i in suite_make.ppm_images(ppm) if i[0] and i[1]]
        if len(result.written) != len(expected[source]):
            sys.exit("%s: %d PNG files for %d images" % (result.file, len(result.written),
                                                          len(expected[source])))
        for png, samples in zip(result.written, expected[source]):
            with Image.open(png) as im:
                if im.convert("RGB").tobytes() != samples:
                    sys.exit("%s is not img_convert's pixels" % png)


def where_the_time_goes(convert, files, out):
    """Seconds in each part of a one-process run, from its profile."""
    profile = cProfile.Profile()
    profile.enable()
    convert(files, fresh(out), jobs=1)
    profile.disable()
    stats = pstats.Stats(profile).stats
    total = max(v[3] for v in stats.values())

    def cumulative(file, name, caller=None):
        """The seconds in a function and what it calls; only in its calls
        from caller, where one is named."""
        seconds = 0
        for (path, _, function), (_, _, _, inside, callers) in stats.items():
            if path.endswith(file) and function == name:
                if caller is None:
                    seconds += inside
                else:
                    seconds += sum(c[3] for (p, _, f), c in callers.items()
                                   if p.endswith(caller[0]) and f == caller[1])
        return seconds

    reading = sum(cumulative("_batch.py", name) for name in
                  ("next_image", "index_rows", "colormap", "__exit__")) + \
        cumulative("_batch.py", "__init__", ("_batch.py", "convert"))
    pillow = (cumulative("_batch.py", "_png_image") - cumulative("_batch.py", "index_rows")
              - cumulative("_batch.py", "colormap") + cumulative("Image.py", "save"))
    files = (cumulative("_batch.py", "create_temporary") + cumulative("_batch.py", "place")
             + cumulative("~", "<built-in method io.open>", ("_batch.py", "convert"))
             + cumulative("~", "<method 'close' of '_io.BufferedWriter' objects>",
                          ("_batch.py", "write_image")))
    parts = {"reading, through libimgread": reading,
             "making the image and encoding the PNG, in Pillow": pillow,
             "opening the input, making, writing out and renaming the output": files}
    parts["the rest: Python between them"] = total - sum(parts.values())
    return total, parts


def child(build, work, smoke):
    import img_convert

    program = os.path.join(build, "img_convert")
    count = 60 if smoke else 1200
    reps = 1 if smoke else 3
    files, source_of = make_files(work, count)
    out = os.path.join(work, "out")
    env = environment(build)
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
    has_batch = "--output-dir" in help_text

    figures = {}

    def processor():
        """Processor seconds of this process and the children it waited
        for, and of the cluster's processes, where there is one."""
        t = os.times()
        seconds = t.user + t.system + t.children_user + t.children_system
        if client is not None:
            ran = list(client.run(os.times).values()) + [client.run_on_scheduler(os.times)]
            seconds += sum(r[0] + r[1] for r in ran)
        return seconds

    def timed(label, action):
        times, spent = [], []
        for _ in range(reps):
            fresh(out)
            start, before = time.perf_counter(), processor()
            action()
            times.append(time.perf_counter() - start)
            spent.append(processor() - before)
        figures[label] = statistics.median(times), statistics.median(spent)

    client = None

    # Checked, then timed.
    check(img_convert.convert(files, fresh(out), jobs=2), source_of, program)
    timed("convert(jobs=2)", lambda: img_convert.convert(files, out, jobs=2))
    timed("convert(jobs=1), one process", lambda: img_convert.convert(files, out, jobs=1))

    from distributed import Client

    cluster = Cluster(env, work)
    try:
        with Client(cluster.address, timeout=60) as client:
            client.wait_for_workers(2, timeout=120)
            check(img_convert.convert(files, fresh(out), client=client), source_of, program)
            timed("convert(client=), two Dask workers",
                  lambda: img_convert.convert(files, out, client=client))
        client = None
    finally:
        cluster.stop()

    argv = [program, "-q", "-j", "2", "-f", "png", "-d", out] + files
    if has_batch:
        fresh(out)
        subprocess.run(argv, check=True)
        timed("img_convert -j 2 -f png -d", lambda: subprocess.run(argv, check=True))
    total, parts = where_the_time_goes(img_convert.convert, files, out)

    print("%d small img files (the suite's good files and the examples, copied) to PNG; "
          "median of %d; every PNG checked against img_convert's pixels first. Processor time "
          "is every process's of the run (the workers' and the scheduler's on the cluster)."
          % (count, reps))
    print()
    print("| how | time | per file | processor time | per file |")
    print("| --- | ---: | ---: | ---: | ---: |")
    for label, (seconds, spent) in figures.items():
        print("| %s | %.2f s | %.2f ms | %.2f s | %.2f ms |"
              % (label, seconds, seconds / count * 1000, spent, spent / count * 1000))
    if not has_batch:
        print("| img_convert -j 2 -f png -d | not run: this img_convert has no -d | | | |")
    print()
    print("Where the time goes, in one process (profiled, %.2f s):" % total)
    print()
    print("| part | share |")
    print("| --- | ---: |")
    for label, seconds in parts.items():
        print("| %s | %.0f %% |" % (label, 100 * seconds / total))


def main():
    if sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3], "--smoke" in sys.argv)
        return
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    smoke = "--smoke" in sys.argv
    for module in ("PIL", "distributed"):
        try:
            __import__(module)
        except ImportError:
            print("not run: %s has no %s" % (sys.executable, module))
            return
    os.makedirs(work, exist_ok=True)
    # Again, in a process that loads the build's package and libraries.
    subprocess.run([sys.executable, os.path.abspath(__file__), "--child", build, work]
                   + (["--smoke"] if smoke else []), env=environment(build), check=True)


if __name__ == "__main__":
    main()
