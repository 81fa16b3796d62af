#!/usr/bin/env python3
"""Runs the benchmarks of a build folder and prints their figures as
Markdown tables, ratios included, so that text quoting them has one source.

Usage: bench/report.py BUILD [--runs N] [--no-xvfb] [--memory-runs N]

BUILD holds Project2, bench/bench_project2 and bench/bare_window, built with
-DPROJECT2_BUILD_BENCHMARKS=ON; nothing is built here. bench_project2 runs
N times (3 unless --runs says otherwise); a time is the median of one run's
repetitions, shown for the run whose figure is the median of the N runs, and
each ratio is taken within one run and shown as the median of the N with the
lowest and highest beside it. Peak memory is bench/peak-memory.sh's median,
on the offscreen platform and, where xvfb-run is installed, on Xvfb. There, too,
Project2's time to its window (bench/startup-time.sh) and peak memory at 2x
and 3x (QT_FONT_DPI 192 and 288, the whole device pixel ratio Qt then uses)
against 1x (96 dpi).
Progress goes to standard error, the tables to standard output.
"""

import argparse
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent

# (what, benchmark) in the order printed.
TIMES = [
    ("create, show, first paint: form", "BM_FormCreateShowPaint"),
    ("create, show, first paint: stock copy", "BM_StockFormCreateShowPaint"),
    ("create, show, first paint: bare window", "BM_BareWindowCreateShowPaint"),
    ("pin toggle: form", "BM_FormPinToggle"),
    ("pin toggle: stock copy", "BM_StockFormPinToggle"),
    ("pin toggle: bare check box", "BM_BareCheckBoxToggle"),
    ("controller pin step, disabled", "BM_ControllerPinStep/enabled:0"),
    ("controller pin step, enabled", "BM_ControllerPinStep/enabled:1"),
]

# (what, measured, floor), on CPU time.
RATIOS = [
    ("create, show, first paint: form / bare window",
     "BM_FormCreateShowPaint", "BM_BareWindowCreateShowPaint"),
    ("create, show, first paint: form / stock copy",
     "BM_FormCreateShowPaint", "BM_StockFormCreateShowPaint"),
    ("create, show, first paint: stock copy / bare window",
     "BM_StockFormCreateShowPaint", "BM_BareWindowCreateShowPaint"),
    ("pin toggle: form / bare check box", "BM_FormPinToggle", "BM_BareCheckBoxToggle"),
    ("pin toggle: form / stock copy", "BM_FormPinToggle", "BM_StockFormPinToggle"),
    ("pin toggle: stock copy / bare check box",
     "BM_StockFormPinToggle", "BM_BareCheckBoxToggle"),
]

HELD_PORT = "BM_HeldPortChangeStall"
HELD_COUNTERS = [
    ("first change", "first_ms"),
    ("longest later change", "later_max_ms"),
    ("five changes", "five_changes_ms"),
    ("change after release", "released_ms"),
]

HOLDER_SCAN = [("with the 200 ms budget", "BM_HolderScan/budget:1"),
               ("without a budget", "BM_HolderScan/budget:0")]
HOLDER_COUNTERS = ["holders", "complete", "list_chars"]

UNIT_NAMES = {"ns": "ns", "us": "µs", "ms": "ms", "s": "s"}


def progress(text):
    print(text, file=sys.stderr, flush=True)


def figure(value):
    """Three significant digits, thousands apart with a thin space."""
    size = abs(value)
    if size >= 100:
        text = f"{value:,.0f}"
    elif size >= 10:
        text = f"{value:.1f}"
    elif size >= 1:
        text = f"{value:.2f}"
    else:
        text = f"{value:.3f}"
    return text.replace(",", "\u202f")


def ratio(value):
    return f"{value:.2f}×"


# Settings that Google Benchmark adds to a run's name ("/repeats:3").
SETTING = re.compile(r"^(iterations|repeats|min_time|threads):|^(manual_time|real_time)$")


def benchmark_name(run_name):
    return "/".join(part for part in run_name.split("/") if not SETTING.match(part))


def run_benchmarks(build):
    program = build / "bench" / "bench_project2"
    if not os.access(program, os.X_OK):
        sys.exit(f"report: {program} is missing: configure with"
                 " -DPROJECT2_BUILD_BENCHMARKS=ON and build the target bench_project2")
    with tempfile.TemporaryDirectory() as folder:
        out = Path(folder) / "bench.json"
        command = [str(program), f"--benchmark_out={out}", "--benchmark_out_format=json"]
        progress("report: " + " ".join(command))
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True, check=False)
        if result.returncode != 0 or not out.exists():
            sys.exit(f"report: bench_project2 failed ({result.returncode}):\n{result.stderr}")
        data = json.loads(out.read_text())

    medians = {}
    for entry in data["benchmarks"]:
        if entry.get("error_occurred"):
            sys.exit(f"report: {entry['name']} failed: {entry.get('error_message', '')}")
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") == "median":
            medians[benchmark_name(entry["run_name"])] = entry
    missing = [name for _, name in TIMES + HOLDER_SCAN if name not in medians]
    if HELD_PORT not in medians:
        missing.append(HELD_PORT)
    if missing:
        sys.exit("report: no median for " + ", ".join(missing))
    return data["context"], medians


PEAK_LINE = re.compile(r"^(Project2|bare_window --one-label|bare_window)\s+peak RSS (\d+) KiB$")


def run_peak_memory(build, runs, xvfb):
    command = ["bash", str(HERE / "peak-memory.sh"), str(build), str(runs)]
    environment = dict(os.environ)
    if xvfb:
        command = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"] + command
        environment.pop("QT_QPA_PLATFORM", None)
    else:
        environment["QT_QPA_PLATFORM"] = "offscreen"
    progress("report: " + " ".join(command))
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=environment, check=False)
    peaks = {}
    for line in result.stdout.splitlines():
        match = PEAK_LINE.match(line.strip())
        if match:
            peaks[match.group(1)] = int(match.group(2))
    if result.returncode != 0 or len(peaks) != 3:
        sys.exit(f"report: peak-memory.sh failed ({result.returncode}):\n"
                 f"{result.stdout}{result.stderr}")
    return peaks


def median_run(all_medians, name):
    """The entry of NAME from the run whose CPU time for it is the median."""
    entries = sorted((m[name] for m in all_medians), key=lambda e: e["cpu_time"])
    return entries[len(entries) // 2]


# (what, QT_FONT_DPI) in the order printed; the first is the floor.
DENSITIES = [("1x (96 dpi)", 96), ("2x (192 dpi)", 192), ("3x (288 dpi)", 288)]
STARTUP_LINE = re.compile(r"^Project2 \(.*\)\s+time to window (\d+) ms$")


def run_on_xvfb(script, arguments, dpi):
    """Runs a bench script on an Xvfb of its own, room for the window at
    3x, with QT_FONT_DPI set; returns its standard output."""
    command = ["xvfb-run", "-a", "-s", "-screen 0 1600x1400x24",
               "bash", str(HERE / script)] + arguments
    environment = dict(os.environ, QT_FONT_DPI=str(dpi))
    environment.pop("QT_QPA_PLATFORM", None)
    progress(f"report: QT_FONT_DPI={dpi} " + " ".join(command))
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=environment, check=False)
    if result.returncode != 0:
        sys.exit(f"report: {script} failed ({result.returncode}):\n"
                 f"{result.stdout}{result.stderr}")
    return result.stdout


def run_densities(build, startup_runs, memory_runs):
    """Project2's median time to window (ms) and peak RSS (KiB) at each of
    DENSITIES, on Xvfb."""
    figures = []
    for _, dpi in DENSITIES:
        startup = run_on_xvfb("startup-time.sh", [str(build), str(startup_runs)], dpi)
        times = [int(m.group(1)) for m in map(STARTUP_LINE.match, startup.splitlines()) if m]
        memory = run_on_xvfb("peak-memory.sh", [str(build), str(memory_runs)], dpi)
        peaks = [int(m.group(2)) for m in map(PEAK_LINE.match, memory.splitlines())
                 if m and m.group(1) == "Project2"]
        if len(times) != 1 or len(peaks) != 1:
            sys.exit(f"report: no figures at {dpi} dpi:\n{startup}{memory}")
        figures.append((times[0], peaks[0]))
    return figures


def print_densities(figures, startup_runs, memory_runs):
    print(f"| Project2 on Xvfb by density | time to window (median of {startup_runs})"
          f" | against 1x | peak RSS (median of {memory_runs}) | against 1x |")
    print("|---|---:|---:|---:|---:|")
    floor_time, floor_peak = figures[0]
    for (what, _), (time, peak) in zip(DENSITIES, figures):
        print(f"| {what} | {time} ms | {ratio(time / floor_time)} | {figure(peak)} KiB"
              f" | {peak - floor_peak:+d} KiB |")


def time_unit(entry):
    return UNIT_NAMES.get(entry["time_unit"], entry["time_unit"])


def qt_version():
    try:
        result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libqt6core6"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, check=False)
    except OSError:
        return "unknown"
    return result.stdout.split("+")[0] or "unknown"


def cpu_model():
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=Path, help="the build folder")
    parser.add_argument("--runs", type=int, default=3,
                        help="runs of bench_project2 (ratios within each run; default 3)")
    parser.add_argument("--no-xvfb", action="store_true",
                        help="measure peak memory on the offscreen platform only")
    parser.add_argument("--memory-runs", type=int, default=5,
                        help="runs of each program for peak memory (median; default 5)")
    parser.add_argument("--startup-runs", type=int, default=21,
                        help="runs of each program for the time to window by density"
                             " (median; default 21)")
    args = parser.parse_args()
    build = args.build.resolve()
    for program in (build / "Project2", build / "bench" / "bare_window"):
        if not os.access(program, os.X_OK):
            sys.exit(f"report: {program} is missing")

    load_before = os.getloadavg()
    runs = [run_benchmarks(build) for _ in range(max(1, args.runs))]
    context = runs[0][0]
    all_medians = [m for _, m in runs]
    platforms = [("offscreen", run_peak_memory(build, args.memory_runs, False))]
    densities = None
    if not args.no_xvfb and shutil.which("xvfb-run"):
        platforms.append(("Xvfb", run_peak_memory(build, args.memory_runs, True)))
        densities = run_densities(build, args.startup_runs, args.memory_runs)
    load_after = os.getloadavg()

    cpus = context.get("num_cpus", os.cpu_count())
    mhz = context.get("mhz_per_cpu")
    print(f"Machine: {cpus} CPUs ({cpu_model()}{f', {mhz} MHz' if mhz else ''}),"
          f" {platform.system()} {platform.release()}, Qt {qt_version()},"
          f" Google Benchmark library built as {context.get('library_build_type', 'unknown')}.")
    print(f"Load average (1 min) {load_before[0]:.2f} before the run,"
          f" {load_after[0]:.2f} after it.")
    print(f"Benchmarks on the {os.environ.get('QT_QPA_PLATFORM') or 'offscreen'} platform,"
          f" {len(all_medians)} runs; a time is the median of one run's repetitions,"
          f" taken from the run whose CPU time is the median of the runs.")
    print()

    print("| Benchmark | CPU time | wall time |")
    print("|---|---:|---:|")
    for what, name in TIMES:
        entry = median_run(all_medians, name)
        unit = time_unit(entry)
        print(f"| {what} (`{name}`) | {figure(entry['cpu_time'])} {unit}"
              f" | {figure(entry['real_time'])} {unit} |")
    print()

    print(f"| Ratio of CPU times, within each of {len(all_medians)} runs | median | lowest | highest |")
    print("|---|---:|---:|---:|")
    for what, measured, floor in RATIOS:
        values = sorted(m[measured]["cpu_time"] / m[floor]["cpu_time"] for m in all_medians)
        print(f"| {what} | {ratio(values[len(values) // 2])} | {ratio(values[0])}"
              f" | {ratio(values[-1])} |")
    print()

    medians = all_medians[len(all_medians) // 2]
    held = medians[HELD_PORT]
    print(f"| Held port, wall time (`{HELD_PORT}`) | " + " | ".join(h for h, _ in HELD_COUNTERS) + " |")
    print("|---|" + "---:|" * len(HELD_COUNTERS))
    print("| median | " + " | ".join(f"{figure(held[c])} ms" for _, c in HELD_COUNTERS) + " |")
    print()

    print("| Holder search over 2,000 holders (`BM_HolderScan`), one run | wall time |"
          " holders found | every process seen | list length |")
    print("|---|---:|---:|---:|---:|")
    for what, name in HOLDER_SCAN:
        entry = medians[name]
        print(f"| {what} | {figure(entry['real_time'])} {time_unit(entry)}"
              f" | {entry['holders']:.0f} | {'yes' if entry['complete'] else 'no'}"
              f" | {entry['list_chars']:.0f} characters |")
    print()

    names = [("Project2", "Project2"), ("`bare_window`", "bare_window"),
             ("`bare_window --one-label`", "bare_window --one-label")]
    print("| Peak RSS (median of {} runs) | {} |".format(
        args.memory_runs, " | ".join(p for p, _ in platforms)))
    print("|---|" + "---:|" * len(platforms))
    for label, key in names:
        print(f"| {label} | " + " | ".join(f"{figure(peaks[key])} KiB" for _, peaks in platforms) + " |")
    rows = [
        ("Project2 / bare window", "Project2", "bare_window"),
        ("Project2 / bare window with one label", "Project2", "bare_window --one-label"),
        ("bare window with one label / bare window", "bare_window --one-label", "bare_window"),
    ]
    for label, measured, floor in rows:
        print(f"| {label} | " + " | ".join(ratio(peaks[measured] / peaks[floor])
                                             for _, peaks in platforms) + " |")
    for label, measured, floor in rows[1:]:
        print(f"| {label.replace(' / ', ' − ')} | " + " | ".join(
            f"{figure(peaks[measured] - peaks[floor])} KiB" for _, peaks in platforms) + " |")

    if densities:
        print()
        print_densities(densities, args.startup_runs, args.memory_runs)


if __name__ == "__main__":
    main()
