#!/usr/bin/env python3
"""Measures lintaro-ini's speed and memory goals on generated game-style INI
files, as ratios against floors timed in the same run on the same files:
`wc -l` for a query and for the whole-file views (--sections, --dump as
TSV), a durable copy of the file (cp, then sync of that file) for an edit, separate calls and one call for a --batch run, a short batch
for a long one, reading the file once into hash maps for many questions of
one file, the same edit in a small folder for one in a crowded folder, and,
with --compare-with, an older lintaro-ini. Prints one table of goals, then each
routine's reads of the file (under strace) and peak memory; --json writes the
same as JSON. Run through scripts/bench, which builds the programs first."""

import argparse
import filecmp
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024

# The highest index a 16-bit index argument can take.
MAX_INDEX = 32767

QUERIES = ["NumSections", "NumKeyLines", "SectionExists", "ProfileGet", "GetSection",
           "GetSectionIndex", "NumKeys", "KeyExists", "KeyExists2", "GetKeyValue", "GetKey",
           "GetKey2", "GetKeyIndex", "GetKeyIndex2"]
EDITS = ["ProfilePut", "DeleteKey", "DeleteKeyValue", "DeleteSection", "RenameKey",
         "RenameSection"]

# Aims, as ratios to the floor measured in the same run.
QUERY_AIM = 1.0      # time / wc -l
EDIT_AIM = 1.1       # time / durable copy
PEAK_AIM = 8 * MIB   # bytes
# The whole-file views: every section line's name, and every key of every
# section as TSV, each against wc -l; their peak memory on the game file and
# on one line of the same size.
SECTIONS_AIM = 1.0
DUMP_AIM = 1.5
VIEW_PEAK_AIM = 8 * MIB
BATCH_AIM = 0.15     # one --batch run / the same calls run one by one
BATCH_CALL_AIM = 3.0  # one --batch run / one call
BATCH_CALLS = 200
# A newer build over an older one, run by run on the same file: no slower,
# with 5% allowed for the noise of a machine shared with other work.
COMPARE_AIM = 1.05
LINE_TESTS = {"IsSectionLine": ["[Bench]"], "IsKeyLine": ["Key=Value"]}
# Long batches: ProfilePut calls of new keys into one section, the long run
# against the short one, and the long run's own time.
LONG_BATCH = 100_000
LONG_BATCH_AIM = 12.0     # the long run / the short one (linear: 10)
LONG_BATCH_SECONDS = 5.0
# One batch line holding a long value: peak memory / the line, plus a little.
LONG_LINE = 50_000_000
LONG_LINE_AIM = 3.0
LONG_LINE_SLACK = 4 * MIB
# Many questions of one file, through a batch and through ini::OneFile,
# against reading the file once into hash maps and asking those.
QUESTIONS_AIM = 1.0
QUESTIONS_PEAK_SLACK = 8 * MIB  # peak memory beyond the file's size
# An edit in a folder of many files against the same edit in a small folder.
FOLDER_FILES = 200_000
FOLDER_AIM = 1.2

# The name no generated section or key has, for renames and the one-line file.
NEW_NAME = "BenchRenamed"


def run(argv, env):
    """Runs argv and gives its stdout; fails loudly when it fails or writes to
    stderr (a message box)."""
    done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"bench: {shlex.join(argv)} failed ({done.returncode}): {done.stderr.decode()}")
    return done.stdout.decode()


def peak_rss(argv, env, work):
    """Peak resident memory of one run of argv in bytes, as GNU time reports
    it. The run may show a box (the one-line file has no section) or exit 1
    (an error it reports), but nothing worse.

    The peak a process's parent sees survives exec and includes what the
    forking process held, so it is taken under the small time command rather
    than under this interpreter."""
    report = os.path.join(work, "rss.txt")
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, *argv], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode not in (0, 1):
        sys.exit(f"bench: {shlex.join(argv)} exited {done.returncode}")
    with open(report) as f:
        return int(f.read().split()[-1]) * 1024  # KiB


def time_commands(commands, runs, warmup, prepare, env, work):
    """Wall times in seconds of every run of each (name, argv), in the order
    given.

    The commands take turns: each round runs every command once, in the order
    given and the reverse order in the next round, so a load that comes or goes
    during the group, or what one command leaves behind for the next (dirty
    pages, a busy disk), weighs on all of them alike. Uses hyperfine when
    installed (no shell in between, so nothing but the command is timed);
    otherwise a loop of its own. Output goes through a pipe, as a script
    reading the result would take it. `prepare`, when given, runs untimed
    before every run of every command."""
    print(f"timing {', '.join(name for name, _ in commands)}: {runs} run(s) each",
          file=sys.stderr)
    times = [[] for _ in commands]
    for round_number in range(runs):
        turn = list(range(len(commands)))
        if round_number % 2:
            turn.reverse()
        batch = [commands[i] for i in turn]
        for i, t in zip(turn, time_round(batch, warmup if round_number == 0 else 0, prepare,
                                         env, work)):
            times[i].append(t)
    return times


def time_round(commands, warmup, prepare, env, work):
    """One timed run of each argv in `commands`, after `warmup` untimed ones."""
    if shutil.which("hyperfine"):
        export = os.path.join(work, "hyperfine.json")
        argv = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs", "1",
                "--output", "pipe", "--export-json", export]
        if prepare:
            argv += ["--prepare", shlex.join(prepare)]
        argv += [shlex.join(command) for _, command in commands]
        subprocess.run(argv, env=env, check=True)
        with open(export) as f:
            return [result["times"][0] for result in json.load(f)["results"]]

    times = []
    for _, command in commands:
        for _ in range(warmup + 1):
            if prepare:
                subprocess.run(prepare, env=env, check=True)
            start = time.perf_counter()
            subprocess.run(command, env=env, check=True, stdout=subprocess.PIPE)
        times.append(time.perf_counter() - start)
    return times


def spread(times):
    """The median absolute deviation of `times` relative to their median."""
    middle = statistics.median(times)
    return statistics.median(abs(t - middle) for t in times) / middle


class GameFile:
    """Where the sections and keys of a generated file lie, found here rather
    than by the program under test, so its answers can be checked."""

    SECTION = re.compile(rb"^\[([^\r\n]*)\]\r?$", re.M)

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.path = path
        self.size = len(self.data)
        self.headers = [(m.start(), m.end(), m.group(1).decode())
                        for m in self.SECTION.finditer(self.data)]

    def keys(self, index):
        """(key, value) of each key line of the section at `index`."""
        end = self.headers[index + 1][0] if index + 1 < len(self.headers) else self.size
        body = self.data[self.headers[index][1]:end].decode()
        pairs = []
        for line in body.split("\n"):
            line = line.removesuffix("\r")
            if "=" in line:
                key, value = line.split("=", 1)
                pairs.append((key, value))
        return pairs

    def key_lines(self):
        """Lines holding "=" (the generated values hold none)."""
        return self.data.count(b"=")


def worst_cases(game):
    """Arguments after the path and the expected result of each query and edit
    on its worst case: the last section and its last key for names; for
    section indexes the highest a 16-bit index can take (32767, or the last
    section of a smaller file), with that section's last key; for key indexes
    the last key of the section, the highest index a section of the file
    holds. Every case answers without a box. GetSectionIndex
    reads the whole file whatever the name, but its result must fit 16 bits:
    it is asked for the section at that index (names are unique)."""
    last = len(game.headers) - 1
    last_name = game.headers[last][2]
    last_key, last_value = game.keys(last)[-1]
    last_count = len(game.keys(last))
    index = min(MAX_INDEX, last)
    index_name = game.headers[index][2]
    index_key = game.keys(index)[-1][0]
    index_count = len(game.keys(index))
    new_value = "4242" if last_value != "4242" else "4243"
    queries = {
        "NumSections": ([], str(len(game.headers))),
        "NumKeyLines": ([], str(game.key_lines())),
        "SectionExists": ([last_name], "true"),
        "ProfileGet": ([last_name, last_key], last_value[:254]),
        "GetSection": ([str(index)], index_name),
        "GetSectionIndex": ([index_name], str(index)),
        "NumKeys": ([last_name], str(last_count)),
        "KeyExists": ([last_name, last_key], "true"),
        "KeyExists2": ([str(index), index_key], "true"),
        "GetKeyValue": ([last_name, last_key], last_value),
        "GetKey": ([last_name, str(last_count - 1)], last_key),
        "GetKey2": ([str(index), str(index_count - 1)], index_key),
        "GetKeyIndex": ([last_name, last_key], str(last_count - 1)),
        "GetKeyIndex2": ([str(index), index_key], str(index_count - 1)),
    }
    edits = {
        "ProfilePut": ([last_name, last_key, new_value], "1"),
        "DeleteKey": ([last_name, last_key], "1"),
        "DeleteKeyValue": ([last_name, last_key], "1"),
        "DeleteSection": ([last_name], "1"),
        "RenameKey": ([last_name, last_key, NEW_NAME], "1"),
        "RenameSection": ([last_name, NEW_NAME], "1"),
    }
    return queries, edits


def tsv_field(text):
    """`text` as --dump --format=tsv writes it."""
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


def sections_goal(tool, large, one_line, game, table, args, env, work):
    """--sections on the large file against wc -l, its answer checked
    against the generated file's section lines; its peak memory there and on
    the one-line file."""
    expected = "".join(f"{name}\n" for _, _, name in game.headers)
    if run([tool, "--sections", large], env) != expected:
        sys.exit("bench: --sections does not give every section line's name")
    times = time_commands([("wc -l", ["wc", "-l", large]),
                           ("--sections", [tool, "--sections", large])],
                          args.query_runs, args.warmup, None, env, work)
    group = f"--sections on {args.large / 1e6:.0f} MB, every section line's name, vs wc -l"
    table.ratio(group, "--sections", times[1], times[0], SECTIONS_AIM, "wc -l")
    peak = max(peak_rss([tool, "--sections", path], env, work) for path in (large, one_line))
    table.peak(group, "peak memory, game file or one line", peak, VIEW_PEAK_AIM)


def dump_goal(tool, large, one_line, game, table, args, env, work):
    """--dump --format=tsv of the whole large file against wc -l, its answer
    checked row by row against the generated file; its peak memory there and
    on the one-line file."""
    rows = []
    for index, (_, _, name) in enumerate(game.headers):
        rows.extend(f"{tsv_field(name)}\t{index}\t{tsv_field(key)}\t{tsv_field(value)}\n"
                    for key, value in game.keys(index))
    dump = [tool, "--dump", "--format=tsv", large]
    if run(dump, env) != "".join(rows):
        sys.exit("bench: --dump --format=tsv does not give every key line of every section")
    del rows
    times = time_commands([("wc -l", ["wc", "-l", large]), ("--dump --format=tsv", dump)],
                          args.query_runs, args.warmup, None, env, work)
    group = f"--dump --format=tsv on {args.large / 1e6:.0f} MB, every key of every section, vs wc -l"
    table.ratio(group, "--dump --format=tsv", times[1], times[0], DUMP_AIM, "wc -l")
    peak = max(peak_rss([tool, "--dump", "--format=tsv", path], env, work)
               for path in (large, one_line))
    table.peak(group, "peak memory, game file or one line", peak, VIEW_PEAK_AIM)


def batch_calls(game):
    """BATCH_CALLS ProfilePut arguments (section, key, value), each a different
    key in a section spread evenly through the file, set to a value it does not
    hold, so every call changes the file."""
    count = len(game.headers)
    if count < BATCH_CALLS:
        sys.exit(f"bench: the small file has {count} sections, fewer than {BATCH_CALLS}")
    calls = []
    for i in range(BATCH_CALLS):
        index = i * count // BATCH_CALLS
        key, value = game.keys(index)[0]
        calls.append((game.headers[index][2], key, f"bench{i}"))
    return calls


def one_line_arguments(name):
    """Arguments after the path for a file with no section: a name it lacks,
    searched for to the end, and index 0 (which it lacks too)."""
    return {
        "NumSections": [], "NumKeyLines": [], "SectionExists": [NEW_NAME],
        "ProfileGet": [NEW_NAME, "a"], "GetSection": ["0"], "GetSectionIndex": [NEW_NAME],
        "NumKeys": [NEW_NAME], "KeyExists": [NEW_NAME, "a"], "KeyExists2": ["0", "a"],
        "GetKeyValue": [NEW_NAME, "a"], "GetKey": [NEW_NAME, "0"], "GetKey2": ["0", "0"],
        "GetKeyIndex": [NEW_NAME, "a"], "GetKeyIndex2": ["0", "a"],
        "ProfilePut": [NEW_NAME, "a", "1"], "DeleteKey": [NEW_NAME, "a"],
        "DeleteKeyValue": [NEW_NAME, "a"], "DeleteSection": [NEW_NAME],
        "RenameKey": [NEW_NAME, "a", "b"], "RenameSection": [NEW_NAME, "b"],
    }[name]


def write_one_line_file(path, size):
    """`size` bytes of one repeated character with one "=" in the middle and
    no line break at all."""
    def repeat(f, count):
        chunk = b"a" * MIB
        for start in range(0, count, MIB):
            f.write(chunk[:min(MIB, count - start)])
    with open(path, "wb") as f:
        repeat(f, size // 2)
        f.write(b"=")
        repeat(f, size - size // 2 - 1)


# System calls that move bytes, as strace -y shows them: the name, then the
# arguments with each descriptor followed by its path in <>, then the result.
TRACED = "read,pread64,readv,preadv,preadv2,copy_file_range,sendfile,splice," \
         "write,pwrite64,writev,pwritev,pwritev2"
CALL = re.compile(r"^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+)")
DESCRIPTOR = re.compile(r"\d+<([^>]*)>")


def traced_bytes(argv, path, env, work):
    """Bytes that one run of argv moves, from strace: (read, copied, written).
    `read` is what read calls took from the file at `path`; `copied` what
    in-kernel copies (copy_file_range, sendfile, splice) took from it;
    `written` what write calls put into other files in `work` (an edit's new
    file). A mapping of the file would escape this count; lintaro-ini maps
    none."""
    trace = os.path.join(work, "strace.txt")
    run(["strace", "-f", "-y", "-qq", "-o", trace, "-e", f"trace={TRACED}", *argv], env)
    read = copied = written = 0
    with open(trace, errors="replace") as f:
        for line in f:
            match = CALL.match(line)
            if not match or int(match.group(3)) <= 0:
                continue
            name, count = match.group(1), int(match.group(3))
            paths = DESCRIPTOR.findall(match.group(2))
            if not paths:
                continue
            # sendfile names its output first; the other copies their input.
            source = paths[1] if name == "sendfile" and len(paths) > 1 else paths[0]
            of_file = source == path or source.startswith(path + " (deleted)")
            if name in ("copy_file_range", "sendfile", "splice"):
                copied += count if of_file else 0
            elif "read" in name:
                read += count if of_file else 0
            elif paths[0].startswith(work + "/") and paths[0] != path:
                written += count
    return read, copied, written


class Table:
    """The goal rows: what was measured, against which floor, and the aim."""

    def __init__(self):
        self.rows = []

    def ratio(self, group, goal, times, floor_times, aim, floor_name):
        ours, floor = statistics.median(times), statistics.median(floor_times)
        ratio = ours / floor
        self.rows.append({
            "group": group, "goal": goal, "measured": ours, "floor": floor,
            "floor_name": floor_name, "ratio": ratio,
            "noise": (spread(times) ** 2 + spread(floor_times) ** 2) ** 0.5,
            "aim": aim, "met": ratio <= aim, "unit": "s",
            "times": times, "floor_times": floor_times})

    def limit(self, group, goal, seconds, aim):
        """A time against an absolute limit, in seconds."""
        self.rows.append({"group": group, "goal": goal, "measured": seconds, "floor": None,
                          "floor_name": None, "ratio": None, "noise": None, "aim": aim,
                          "met": seconds <= aim, "unit": "limit"})

    def peak(self, group, goal, peak, aim):
        self.rows.append({"group": group, "goal": goal, "measured": peak, "floor": None,
                          "floor_name": None, "ratio": None, "noise": None, "aim": aim,
                          "met": peak <= aim, "unit": "B"})

    def print(self, out):
        header = ("goal", "measured", "floor", "ratio", "±", "aim", "met")
        lines = []
        for row in self.rows:
            if row["unit"] == "s":
                cells = (row["goal"], f"{row['measured'] * 1000:.1f} ms",
                         f"{row['floor'] * 1000:.1f} ms", f"{row['ratio']:.2f}",
                         f"{row['noise']:.2f}", f"<= {row['aim']:g}")
            elif row["unit"] == "limit":
                cells = (row["goal"], f"{row['measured']:.2f} s", "", "", "",
                         f"<= {row['aim']:g} s")
            else:
                cells = (row["goal"], f"{row['measured'] / MIB:.2f} MiB", "", "", "",
                         f"<= {row['aim'] / MIB:g} MiB")
            lines.append((row["group"], cells + ("yes" if row["met"] else "NO",)))
        widths = [max(len(c[i]) for c in [header] + [cells for _, cells in lines])
                  for i in range(len(header))]

        def show(cells):
            print("  ".join(cell.ljust(width) if i == 0 else cell.rjust(width)
                            for i, (cell, width) in enumerate(zip(cells, widths))), file=out)
        show(header)
        group = None
        for row_group, cells in lines:
            if row_group != group:
                group = row_group
                print(f"-- {group}", file=out)
            show(cells)
        print("(measured and floor: medians of the runs; ±: the spread of the ratio, from "
              "each side's median absolute deviation over its median)", file=out)
        missed = [f"  {row['group']}: {row['goal']}, "
                  + (f"{row['ratio']:.2f} for <= {row['aim']:g}" if row["ratio"] is not None
                     else f"{row['measured'] / MIB:.2f} MiB")
                  for row in self.rows if not row["met"]]
        print("\nall goals met" if not missed else "\ngoals missed:\n" + "\n".join(missed),
              file=out)


def compare(tool, old_tool, small, edited, table, notes, args, env, work):
    """Times every routine of `tool` and `old_tool` on the file `small`, each on
    its worst case, queries and edits each as one group taking turns; edits
    work on `edited`, restored from `small` before each run. A routine whose
    answer, boxes or resulting file differ between the builds is added to
    `notes`: the times still show, but do not compare like for like."""
    queries, edits = worst_cases(GameFile(small))
    size = f"{os.path.getsize(small) / 1e6:.1f} MB"
    restore = ["cp", small, edited]

    def outcome(program, name, rest):
        path = small
        if name in EDITS:
            shutil.copyfile(small, edited)
            path = edited
        argv = [program, name, *([] if name in LINE_TESTS else [path]), *rest]
        done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with open(path, "rb") as f:
            return done.returncode, done.stdout, done.stderr, f.read()

    cases = {**{name: (rest, None) for name, rest in LINE_TESTS.items()}, **queries, **edits}
    for name, (rest, expected) in cases.items():
        new, old = outcome(tool, name, rest), outcome(old_tool, name, rest)
        if expected is not None and new[1].decode().removesuffix("\n") != expected:
            sys.exit(f"bench: {name} {shlex.join(rest)} on {small} gives {new[1]!r}")
        if new != old:
            what = [part for part, a, b in zip(("exit status", "answer", "boxes", "file"),
                                               new, old) if a != b]
            notes.append(f"{name} differs from the older build ({', '.join(what)}): the older "
                         f"gives {old[1]!r} {old[2]!r}, the new {new[1]!r} {new[2]!r}")

    for group, names, file, prepare in [
            ("queries", list(LINE_TESTS) + QUERIES, small, None),
            ("edits", EDITS, edited, restore)]:
        commands = []
        for name in names:
            rest = cases[name][0]
            for label, program in (("new", tool), ("old", old_tool)):
                commands.append((f"{name} {label}", [program, name,
                                                     *([] if name in LINE_TESTS else [file]),
                                                     *rest]))
        times = time_commands(commands, args.compare_runs, args.warmup, prepare, env, work)
        for i, name in enumerate(names):
            table.ratio(f"{group} on {size}, worst case, vs the older build", name,
                        times[2 * i], times[2 * i + 1], COMPARE_AIM, "older build")


def print_routines(routines, size, out):
    """The per-routine figures on the game file: reads of the file as bytes
    over the file's size, and peak memory."""
    header = ("routine", "read", "copied", "written", "peak", "peak, one line")
    lines = []
    for name, row in routines.items():
        def share(key):
            value = row.get(key)
            return "-" if value is None else f"{value / size:.2f}"
        lines.append((name, share("read"), share("copied"), share("written"),
                      f"{row['peak'] / MIB:.2f} MiB", f"{row['peak_one_line'] / MIB:.2f} MiB"))
    widths = [max(len(line[i]) for line in [header] + lines) for i in range(len(header))]
    print(f"\nper routine on the {size / 1e6:.0f} MB file: reads of the file (bytes ÷ file "
          "size: read calls, in-kernel copies, and bytes written to the new file) and peak "
          "memory", file=out)
    for line in [header] + lines:
        print("  ".join(cell.ljust(width) if i == 0 else cell.rjust(width)
                        for i, (cell, width) in enumerate(zip(line, widths))), file=out)


def scripts_and_callers(tool, build, small, table, args, env, work):
    """The goals of scripts and library callers: long batches, a long batch
    line, many questions of one file, and an edit in a folder of many files."""
    long_batches(tool, table, args, env, work)
    long_line(tool, table, env, work)
    many_questions(tool, build, small, table, args, env, work)
    crowded_folder(tool, small, table, args, env, work)


def long_batches(tool, table, args, env, work):
    """SHORT_BATCH and LONG_BATCH ProfilePut calls of new keys into one
    section, each in one --batch run on a fresh small file."""
    path = os.path.join(work, "long-batch.ini")
    runs = {}
    short, long = args.long_batch // 10, args.long_batch
    for count in (short, long):
        calls = os.path.join(work, f"calls-{count}.txt")
        with open(calls, "w") as f:
            f.writelines(f"ProfilePut Bench Key{i} Value{i}\n" for i in range(count))
        runs[count] = ["sh", "-c", f"exec {shlex.quote(tool)} --batch {shlex.quote(path)} "
                       f"< {shlex.quote(calls)} > /dev/null"]
    fresh = ["sh", "-c", f"printf '[Bench]\\r\\n' > {shlex.quote(path)}"]
    run(fresh, env)
    run(runs[short], env)
    if run([tool, "NumKeys", path, "Bench"], env) != f"{short}\n":
        sys.exit("bench: the short batch did not add every key")
    times = time_commands([(f"{short} calls", runs[short]), (f"{long} calls", runs[long])],
                          args.batch_runs, 0, fresh, env, work)
    group = f"{long} ProfilePut calls of new keys into one section in one --batch run"
    table.ratio(group, f"vs {short} calls (linear: 10)", times[1], times[0], LONG_BATCH_AIM,
                f"{short} calls")
    table.limit(group, "its own time", statistics.median(times[1]), LONG_BATCH_SECONDS)


def long_line(tool, table, env, work):
    """Peak memory of a batch whose one line holds a LONG_LINE-byte value."""
    path = os.path.join(work, "long-line.ini")
    calls = os.path.join(work, "long-line.txt")
    with open(path, "wb") as f:
        f.write(b"[General]\r\nSpeed=4\r\n")
    with open(calls, "w") as f:
        f.write("ProfilePut General Big " + "x" * LONG_LINE + "\n")
    peak = peak_rss(["sh", "-c", f"exec {shlex.quote(tool)} --batch {shlex.quote(path)} "
                     f"< {shlex.quote(calls)}"], env, work)
    if os.path.getsize(path) < LONG_LINE:
        sys.exit("bench: the long line's value did not reach the file")
    table.peak(f"a --batch line holding a {LONG_LINE / 1e6:.0f} MB value: peak memory",
               f"<= {LONG_LINE_AIM:g} x the line + {LONG_LINE_SLACK / MIB:g} MiB", peak,
               LONG_LINE_AIM * LONG_LINE + LONG_LINE_SLACK)


def many_questions(tool, build, small, table, args, env, work):
    """The value of every section and key of the small file (the first of
    each pair), asked in one --batch run and through ini::OneFile, against
    the parse-once floor; all three must give the same answers."""
    game = GameFile(small)
    pairs, seen = [], set()
    for index in range(len(game.headers)):
        for key, _ in game.keys(index):
            if (game.headers[index][2], key) not in seen:
                seen.add((game.headers[index][2], key))
                pairs.append((game.headers[index][2], key))
    questions = os.path.join(work, "questions.tsv")
    calls = os.path.join(work, "questions.txt")
    with open(questions, "w") as f:
        f.writelines(f"{section}\t{key}\n" for section, key in pairs)
    with open(calls, "w") as f:
        f.writelines(f"GetKeyValue {shlex.quote(section)} {shlex.quote(key)}\n"
                     for section, key in pairs)
    floor_program = os.path.abspath(os.path.join(build, "bench", "parse-once-floor"))
    one_file = os.path.abspath(os.path.join(build, "bench", "lintaro-questions"))
    commands = [
        ("parse once", ["sh", "-c", f"exec {shlex.quote(floor_program)} {shlex.quote(small)} "
                        f"< {shlex.quote(questions)}"]),
        ("--batch", ["sh", "-c", f"exec {shlex.quote(tool)} --batch {shlex.quote(small)} "
                     f"< {shlex.quote(calls)}"]),
        ("ini::OneFile", ["sh", "-c", f"exec {shlex.quote(one_file)} {shlex.quote(small)} "
                          f"< {shlex.quote(questions)}"]),
    ]
    answers = [run(argv, env) for _, argv in commands]
    if answers[1] != answers[0] or answers[2] != answers[0]:
        sys.exit("bench: the batch, the OneFile and the floor give different answers")
    times = time_commands([(name, [*argv[:2], argv[2] + " > /dev/null"])
                           for name, argv in commands],
                          args.batch_runs, args.warmup, None, env, work)
    group = (f"{len(pairs)} values of one {os.path.getsize(small) / 1e6:.1f} MB file "
             "(one question each)")
    table.ratio(group, "one --batch run vs parse once", times[1], times[0], QUESTIONS_AIM,
                "parse once")
    table.ratio(group, "ini::OneFile vs parse once", times[2], times[0], QUESTIONS_AIM,
                "parse once")
    limit = os.path.getsize(small) + QUESTIONS_PEAK_SLACK
    for name, argv in commands[1:]:
        table.peak(group, f"{name}: peak memory, <= the file + "
                   f"{QUESTIONS_PEAK_SLACK / MIB:g} MiB", peak_rss(argv, env, work), limit)


def crowded_folder(tool, small, table, args, env, work):
    """ProfilePut on a copy of the small file in a folder of FOLDER_FILES
    files against the same in a folder of ten."""
    edits = []
    for label, count in (("10 files", 10), (f"{args.folder_files} files", args.folder_files)):
        folder = os.path.join(work, f"folder-{count}")
        os.mkdir(folder)
        for i in range(count - 1):
            os.close(os.open(os.path.join(folder, f"other{i}.ini"), os.O_CREAT | os.O_WRONLY))
        target = os.path.join(folder, "edited.ini")
        shutil.copyfile(small, target)
        game_edit = [tool, "ProfilePut", target, "Bench", "Key", "1"]
        restore = ["cp", small, target]
        edits.append((label, game_edit, restore))
    times = []
    for label, edit, restore in edits:
        times += time_commands([(label, edit)], args.edit_runs, args.warmup, restore, env, work)
    table.ratio(f"ProfilePut on {os.path.getsize(small) / 1e6:.1f} MB in a folder of "
                f"{args.folder_files} files", "vs in a folder of 10", times[1], times[0],
                FOLDER_AIM, "10 files")
    for label, edit, restore in edits:
        shutil.rmtree(os.path.dirname(edit[2]), ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build-bench", help="the CMake build directory")
    parser.add_argument("--dir", help="where the generated files go (default: a new folder "
                        "in the build directory, on a disk rather than a tmpfs)")
    parser.add_argument("--large", type=int, default=100_000_000, help="bytes of the large file")
    parser.add_argument("--medium", type=int, default=50_000_000,
                        help="bytes of the file NumKeyLines is timed on alone")
    parser.add_argument("--small", type=int, default=1_500_000,
                        help="bytes of the file the batch is timed on")
    parser.add_argument("--long-batch", type=int, default=LONG_BATCH,
                        help="ProfilePut calls in the long batch (the short one has a tenth)")
    parser.add_argument("--folder-files", type=int, default=FOLDER_FILES,
                        help="files in the crowded folder")
    parser.add_argument("--query-runs", type=int, default=10, help="timed runs of each query")
    parser.add_argument("--edit-runs", type=int, default=5, help="timed runs of each edit")
    parser.add_argument("--batch-runs", type=int, default=5,
                        help="timed runs of the batch, its separate calls and one call")
    parser.add_argument("--compare-with", metavar="OLD-LINTARO-INI",
                        help="also time every routine of this older lintaro-ini beside the "
                        "new one on the small file")
    parser.add_argument("--compare-runs", type=int, default=20,
                        help="timed runs of each routine of both builds")
    parser.add_argument("--warmup", type=int, default=1, help="untimed runs before them")
    parser.add_argument("--no-reads", action="store_true",
                        help="skip the reads of the file under strace")
    parser.add_argument("--json", metavar="PATH", help="also write the results as JSON to PATH "
                        "(- for stdout, the tables then going to stderr)")
    parser.add_argument("--keep", action="store_true", help="keep the generated files")
    args = parser.parse_args()

    tool = os.path.join(args.build, "tools", "lintaro-ini")
    generator = os.path.join(args.build, "bench", "game-ini-gen")
    for program in (tool, generator, "/usr/bin/time"):
        if not os.access(program, os.X_OK):
            sys.exit(f"bench: {program} is missing; build it first (scripts/bench does)")
    tool = os.path.abspath(tool)
    old_tool = args.compare_with and os.path.abspath(args.compare_with)
    if old_tool and not os.access(old_tool, os.X_OK):
        sys.exit(f"bench: {old_tool} is not a program")

    # The C locale for every command: wc counts bytes, not characters.
    env = dict(os.environ, LC_ALL="C")
    work = os.path.abspath(tempfile.mkdtemp(prefix="lintaro-bench-", dir=args.dir or args.build))
    try:
        large = os.path.join(work, "large.ini")
        medium = os.path.join(work, "medium.ini")
        one_line = os.path.join(work, "one-line.ini")
        edited = os.path.join(work, "edited.ini")
        copied = os.path.join(work, "copied.ini")
        run([generator, large, str(args.large)], env)
        run([generator, medium, str(args.medium)], env)
        small = os.path.join(work, "small.ini")
        run([generator, small, str(args.small)], env)
        write_one_line_file(one_line, args.large)
        game = GameFile(large)
        queries, edits = worst_cases(game)
        fs = run(["stat", "-f", "-c", "%T", work], env).strip()
        load_start = os.getloadavg()
        notes = []

        # The answers must be right before their times mean anything.
        for name, (rest, expected) in queries.items():
            got = run([tool, name, large, *rest], env).removesuffix("\n")
            if got != expected:
                sys.exit(f"bench: {name} {shlex.join(rest)} gives {got!r}, not {expected!r}")
        for name, (rest, expected) in edits.items():
            shutil.copyfile(large, edited)
            got = run([tool, name, edited, *rest], env).removesuffix("\n")
            if got != expected or filecmp.cmp(large, edited, shallow=False):
                sys.exit(f"bench: {name} {shlex.join(rest)} gives {got!r} (not {expected!r}) "
                         "or leaves the file as it was")
        sections = len(game.headers)

        table = Table()
        wc = ["wc", "-l", large]
        size = f"{args.large / 1e6:.0f} MB"

        commands = ([("wc -l", wc)] +
                    [(name, [tool, name, large, *rest]) for name, (rest, _) in queries.items()])
        times = time_commands(commands, args.query_runs, args.warmup, None, env, work)
        floor = times[0]
        for name, routine_times in zip(queries, times[1:]):
            table.ratio(f"queries on {size}, worst case, vs wc -l", name, routine_times, floor,
                        QUERY_AIM, "wc -l")

        wc_medium = ["wc", "-l", medium]
        times = time_commands([("wc -l", wc_medium), ("NumKeyLines", [tool, "NumKeyLines", medium])],
                              args.query_runs, args.warmup, None, env, work)
        table.ratio(f"NumKeyLines on {args.medium / 1e6:.0f} MB vs wc -l", "NumKeyLines",
                    times[1], times[0], QUERY_AIM, "wc -l")

        sections_goal(tool, large, one_line, game, table, args, env, work)
        dump_goal(tool, large, one_line, game, table, args, env, work)
        del game  # its copy of the file is not needed any more

        # Edits, the file restored before each run. The durable copy: cp (which
        # copies with copy_file_range, the kernel call the edits copy with; on
        # ext4 it moves the data, where btrfs or XFS would share it) then sync
        # of that one file (fsync), as an edit syncs its new file. The restore
        # also removes the copy, so each copy makes a new file as an edit does.
        durable_copy = ["sh", "-c", f"cp {shlex.quote(large)} {shlex.quote(copied)} && "
                        f"sync {shlex.quote(copied)}"]
        restore = ["sh", "-c", f"cp {shlex.quote(large)} {shlex.quote(edited)} && "
                   f"rm -f {shlex.quote(copied)}"]
        commands = ([("cp + sync", durable_copy)] +
                    [(name, [tool, name, edited, *rest]) for name, (rest, _) in edits.items()])
        times = time_commands(commands, args.edit_runs, args.warmup, restore, env, work)
        floor = times[0]
        for name, routine_times in zip(edits, times[1:]):
            table.ratio(f"edits on {size}, at the end, vs a durable copy (cp + sync)", name,
                        routine_times, floor, EDIT_AIM, "cp + sync")

        # A batch of ProfilePut calls against the same calls one by one and
        # against one call. All three start from one shell, so they are
        # launched alike; the file is restored before each run.
        small_edited = os.path.join(work, "small-edited.ini")
        calls = batch_calls(GameFile(small))
        calls_path = os.path.join(work, "calls.txt")
        script_path = os.path.join(work, "calls.sh")
        with open(calls_path, "w") as f:
            f.writelines(f"ProfilePut {shlex.join(call)}\n" for call in calls)
        with open(script_path, "w") as f:
            f.write("set -e\n")
            f.writelines(f"{shlex.join([tool, 'ProfilePut', small_edited, *call])}\n"
                         for call in calls)
        batch = ["sh", "-c", f"exec {shlex.quote(tool)} --batch {shlex.quote(small_edited)} "
                 f"< {shlex.quote(calls_path)}"]
        separate = ["sh", script_path]
        single = ["sh", "-c", f"exec {shlex.join([tool, 'ProfilePut', small_edited, *calls[-1]])}"]
        results = []
        for command in (separate, batch):
            shutil.copyfile(small, small_edited)
            if run(command, env) != "1\n" * BATCH_CALLS:
                sys.exit(f"bench: {shlex.join(command)} did not set every value")
            with open(small_edited, "rb") as f:
                results.append(f.read())
        with open(small, "rb") as f:
            if results[0] != results[1] or results[0] == f.read():
                sys.exit("bench: the batch and the separate calls leave different files")
        times = time_commands([(f"{BATCH_CALLS} calls", separate), ("--batch", batch),
                               ("one call", single)],
                              args.batch_runs, args.warmup, ["cp", small, small_edited], env, work)
        group = (f"{BATCH_CALLS} ProfilePut calls on {os.path.getsize(small) / 1e6:.1f} MB "
                 "in one --batch run")
        table.ratio(group, f"vs {BATCH_CALLS} separate calls", times[1], times[0], BATCH_AIM,
                    f"{BATCH_CALLS} calls")
        table.ratio(group, "vs one call", times[1], times[2], BATCH_CALL_AIM, "one call")

        if old_tool:
            compare(tool, old_tool, small, small_edited, table, notes, args, env, work)

        scripts_and_callers(tool, args.build, small, table, args, env, work)

        # Peak memory of every routine on the game file and on the one-line
        # file, edits on a fresh copy each time.
        one_line_edited = os.path.join(work, "one-line-edited.ini")
        cases = {**queries, **edits}
        routines = {name: {} for name in QUERIES + EDITS}
        for label, key, path, target, arguments in [
                (size, "peak", large, edited, lambda name: cases[name][0]),
                (f"{size} on one line", "peak_one_line", one_line, one_line_edited,
                 one_line_arguments)]:
            peaks = []
            for name in QUERIES + EDITS:
                if name in EDITS:
                    shutil.copyfile(path, target)
                peak = peak_rss([tool, name, target if name in EDITS else path,
                                    *arguments(name)], env, work)
                routines[name][key] = peak
                peaks.append((peak, name))
            worst = max(peaks)
            table.peak("peak memory, every routine (the highest shown)",
                       f"{label}: {worst[1]}", worst[0], PEAK_AIM)

        # Reads of the file: each routine once under strace, edits on a fresh copy.
        if not args.no_reads and shutil.which("strace"):
            print("tracing every routine's reads", file=sys.stderr)
            for name in QUERIES + EDITS:
                path = large
                if name in EDITS:
                    shutil.copyfile(large, edited)
                    path = edited
                read, moved, written = traced_bytes([tool, name, path, *cases[name][0]], path,
                                                    env, work)
                routines[name].update(read=read, copied=moved if name in EDITS else None,
                                      written=written if name in EDITS else None)
        elif not args.no_reads:
            print("strace is not installed: no reads of the file", file=sys.stderr)

        load_end = os.getloadavg()
        files = {name: os.path.getsize(path) for name, path in
                 (("large", large), ("medium", medium), ("small", small),
                  ("one_line", one_line))}
        out = sys.stderr if args.json == "-" else sys.stdout
        print(f"{os.cpu_count()} cores, load average (1, 5, 15 min) "
              f"{' '.join(f'{x:.2f}' for x in load_start)} at the start, "
              f"{' '.join(f'{x:.2f}' for x in load_end)} at the end; files on {fs}: "
              + ", ".join(f"{name} {size / 1e6:.1f} MB" for name, size in files.items())
              + f"; {sections} sections in the large one\n", file=out)
        table.print(out)
        print_routines(routines, args.large, out)
        for note in notes:
            print(f"note: {note}", file=out)
        if args.json:
            report = {"cores": os.cpu_count(), "load_start": load_start, "load_end": load_end,
                      "filesystem": fs, "files": files, "goals": table.rows,
                      "all_met": all(row["met"] for row in table.rows),
                      "routines": routines, "notes": notes}
            if args.json == "-":
                json.dump(report, sys.stdout, indent=1)
                print()
            else:
                with open(args.json, "w") as f:
                    json.dump(report, f, indent=1)
    finally:
        if args.keep:
            print(f"files kept in {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
