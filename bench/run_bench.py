#!/usr/bin/env python3
"""Times lintaro-ini side by side with grep and cp on generated
game-style INI files, measures its peak memory, and prints the ratios against
the speed aims. Run through scripts/bench, which builds the programs first."""

import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024


def run(argv, env):
    """Runs argv and gives its stdout; fails loudly when it fails."""
    done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit(f"bench: {shlex.join(argv)} failed ({done.returncode}): {done.stderr.decode()}")
    return done.stdout.decode()


def peak_rss(argv, env, work):
    """Peak resident memory of one run of argv, in bytes, as GNU time reports it.

    The peak a process's parent sees survives exec and includes what the
    forking process held, so it is taken under the small time command rather
    than under this interpreter."""
    report = os.path.join(work, "rss.txt")
    run(["/usr/bin/time", "-f", "%M", "-o", report, *argv], env)
    with open(report) as f:
        return int(f.read().split()[-1]) * 1024  # KiB


def time_commands(commands, runs, warmup, prepare, env, work):
    """Median wall time in seconds of each (name, argv), all timed in one run.

    Uses hyperfine when installed (no shell in between, so nothing but the
    command is timed); otherwise a loop of its own. Output goes through a pipe:
    grep stops at its first match when its output is /dev/null. `prepare`, when
    given, runs untimed before every run of every command."""
    if shutil.which("hyperfine"):
        export = os.path.join(work, "hyperfine.json")
        argv = ["hyperfine", "-N", "--style", "basic", "--warmup", str(warmup),
                "--runs", str(runs), "--output", "pipe", "--export-json", export]
        if prepare:
            argv += ["--prepare", shlex.join(prepare)]
        for name, command in commands:
            argv += ["--command-name", name]
        argv += [shlex.join(command) for _, command in commands]
        subprocess.run(argv, env=env, check=True, stdout=sys.stderr)
        with open(export) as f:
            return [result["median"] for result in json.load(f)["results"]]

    medians = []
    for name, command in commands:
        times = []
        for i in range(warmup + runs):
            if prepare:
                subprocess.run(prepare, env=env, check=True)
            start = time.perf_counter()
            subprocess.run(command, env=env, check=True, stdout=subprocess.PIPE)
            if i >= warmup:
                times.append(time.perf_counter() - start)
        medians.append(statistics.median(times))
        print(f"{name}: median {medians[-1] * 1000:.2f} ms over {runs} runs", file=sys.stderr)
    return medians


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build-bench", help="the CMake build directory")
    parser.add_argument("--large", type=int, default=50_000_000, help="bytes of the large file")
    parser.add_argument("--small", type=int, default=1_500_000, help="bytes of the small file")
    parser.add_argument("--large-runs", type=int, default=10)
    parser.add_argument("--small-runs", type=int, default=100)
    parser.add_argument("--keep", action="store_true", help="keep the generated files")
    args = parser.parse_args()

    tool = os.path.join(args.build, "tools", "lintaro-ini")
    generator = os.path.join(args.build, "bench", "game-ini-gen")
    for program in (tool, generator, "/usr/bin/time"):
        if not os.access(program, os.X_OK):
            sys.exit(f"bench: {program} is missing; build it first (scripts/bench does)")
    tool = os.path.abspath(tool)

    # The C locale for every command: grep's fastest setting, byte-wise like ours.
    env = dict(os.environ, LC_ALL="C")
    work = tempfile.mkdtemp(prefix="lintaro-bench-")
    try:
        large = os.path.join(work, "large.ini")
        small = os.path.join(work, "small.ini")
        edited = os.path.join(work, "edited.ini")
        copied = os.path.join(work, "copied.ini")
        large_last = run([generator, large, str(args.large)], env).split("\n")[:3]
        small_last = run([generator, small, str(args.small)], env).split("\n")[:3]
        large_mb = os.path.getsize(large) / 1e6
        small_mb = os.path.getsize(small) / 1e6

        # A section line is non-empty, starts with "[" and ends with "]"; the
        # file's lines end in CR LF, which grep sees as a CR before the end.
        grep_sections = ["grep", "-cE", "^\\[.*\\]\r?$", large]
        grep_keys = ["grep", "-c", "=", large]

        # The commands must agree before their times mean anything.
        checks = [
            ("NumKeyLines", run([tool, "NumKeyLines", large], env), run(grep_keys, env)),
            ("NumSections", run([tool, "NumSections", large], env), run(grep_sections, env)),
        ]
        for name, ours, theirs in checks:
            if ours != theirs:
                sys.exit(f"bench: {name} gives {ours!r}, the baseline {theirs!r}")
        value = "4242" if small_last[2] != "4242" else "4243"
        shutil.copyfile(small, edited)
        run([tool, "ProfilePut", edited, small_last[0], small_last[1], value], env)
        if run([tool, "GetKeyValue", edited, *small_last[:2]], env).strip() != value:
            sys.exit("bench: ProfilePut did not set the value")
        print(f"files: {large_mb:.1f} MB with {checks[1][1].strip()} sections and "
              f"{checks[0][1].strip()} key lines; {small_mb:.2f} MB; "
              f"queried [{small_last[0]}] {small_last[1]}", file=sys.stderr)

        rows = []  # (comparison, ours, baseline, ratio, aim, met)

        def compare(label, commands, runs, aims, prepare=None):
            times = time_commands(commands, runs, 3, prepare, env, work)
            for (baseline_name, _), baseline, aim in zip(commands[1:], times[1:], aims):
                ratio = times[0] / baseline
                rows.append((f"{label} vs {baseline_name}", f"{times[0] * 1000:.2f} ms",
                             f"{baseline * 1000:.2f} ms", f"{ratio:.2f}", f"<= {aim}",
                             "yes" if ratio <= aim else "NO"))

        compare(f"NumKeyLines {large_mb:.0f} MB",
                [("lintaro-ini NumKeyLines", [tool, "NumKeyLines", large]),
                 ("grep -c =", grep_keys)],
                args.large_runs, [1.0])
        compare(f"NumSections {large_mb:.0f} MB",
                [("lintaro-ini NumSections", [tool, "NumSections", large]),
                 ("grep -cE sections", grep_sections)],
                args.large_runs, [1.5])
        compare(f"ProfilePut {small_mb:.1f} MB",
                [("lintaro-ini ProfilePut", [tool, "ProfilePut", edited, small_last[0],
                                             small_last[1], value]),
                 ("cp", ["cp", small, copied])],
                args.small_runs, [3.0], prepare=["cp", small, edited])

        shutil.copyfile(large, edited)
        memory = [
            ("NumKeyLines", [tool, "NumKeyLines", large], True),
            ("NumSections", [tool, "NumSections", large], True),
            ("GetKeyValue", [tool, "GetKeyValue", large, *large_last[:2]], True),
            # Shown for information: the aim is set for the scans.
            ("ProfilePut", [tool, "ProfilePut", edited, large_last[0], large_last[1], value],
             False),
        ]
        for name, command, aimed in memory:
            rss = peak_rss(command, env, work)
            rows.append((f"peak memory, {name} {large_mb:.0f} MB", f"{rss / MIB:.2f} MiB", "",
                         "", "< 8 MiB" if aimed else "-",
                         ("yes" if rss < 8 * MIB else "NO") if aimed else "-"))

        header = ("comparison", "lintaro-ini", "baseline", "ratio", "aim", "met")
        widths = [max(len(row[i]) for row in rows + [header]) for i in range(len(header))]
        print()
        for row in [header] + rows:
            print("  ".join(cell.ljust(width) if i == 0 else cell.rjust(width)
                            for i, (cell, width) in enumerate(zip(row, widths))))
        missed = [row[0] for row in rows if row[5] == "NO"]
        print("\nall aims met" if not missed else f"\naims missed: {', '.join(missed)}")
    finally:
        if args.keep:
            print(f"files kept in {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
