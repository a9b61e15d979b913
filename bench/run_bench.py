#!/usr/bin/env python3
"""Measures lintaro-ini's speed and memory goals on generated game-style INI
files, as ratios against floors timed in the same run on the same files:
`wc -l` for a query and for the whole-file views (--sections, --dump as
TSV), a durable copy of the file (cp, then sync of that file) for an edit, separate calls and one call for a --batch run, a short batch
for a long one, reading the file once into hash maps for many questions of
one file, the same edit in a small folder for one in a crowded folder, and,
with --compare-with, an older lintaro-ini (in the same runs, so its ratios
stand beside the new one's). The routines are those that `lintaro-ini
--help` lists, each timed on its worst case; a query's answer is checked
against the table's, from a --batch of the same calls. Prints one table of
goals, then each routine's reads of the file (under strace) and peak memory;
--json writes the same as JSON. Run through scripts/bench, which builds the
programs first."""

import argparse
import collections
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

# Aims, as ratios to the floor measured in the same run.
QUERY_AIM = 0.85     # time / wc -l, every query on the large file (the whole of it at most)
SMALL_QUERY_AIM = 1.0  # time / wc -l, every query on a 1 MB file (mostly the start of a process)
EDIT_AIM = 1.1       # time / durable copy
PEAK_AIM = 8 * MIB   # bytes
# The whole-file views: every section line's name, and every key of every
# section as TSV, each against wc -l; their peak memory on the game file and
# on one line of the same size.
SECTIONS_AIM = 1.0
DUMP_AIM = 3.0
VIEW_PEAK_AIM = 8 * MIB
BATCH_AIM = 0.15     # one --batch run / the same calls run one by one
BATCH_CALL_AIM = 3.0  # one --batch run / one call
BATCH_CALLS = 200
# A newer build over an older one, run by run on the same file: no slower,
# with 5% allowed for the noise of a machine shared with other work.
COMPARE_AIM = 1.05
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


def time_commands(commands, runs, warmup, prepare, env, work, output="pipe"):
    """Wall times in seconds of every run of each (name, argv), in the order
    given.

    The commands take turns: each round runs every command once, in the order
    given and the reverse order in the next round, so a load that comes or goes
    during the group, or what one command leaves behind for the next (dirty
    pages, a busy disk), weighs on all of them alike. Uses hyperfine when
    installed (no shell in between, so nothing but the command is timed);
    otherwise a loop of its own. Output goes through a pipe, as a script
    reading the result would take it, or with `output` "null" to /dev/null.
    `prepare`, when given, runs untimed before every run of every command."""
    print(f"timing {', '.join(name for name, _ in commands)}: {runs} run(s) each",
          file=sys.stderr)
    times = [[] for _ in commands]
    for round_number in range(runs):
        turn = list(range(len(commands)))
        if round_number % 2:
            turn.reverse()
        batch = [commands[i] for i in turn]
        for i, t in zip(turn, time_round(batch, warmup if round_number == 0 else 0, prepare,
                                         env, work, output)):
            times[i].append(t)
    return times


def time_round(commands, warmup, prepare, env, work, output):
    """One timed run of each argv in `commands`, after `warmup` untimed ones."""
    if shutil.which("hyperfine"):
        export = os.path.join(work, "hyperfine.json")
        argv = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs", "1",
                "--output", output, "--export-json", export]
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
            subprocess.run(command, env=env, check=True,
                           stdout=subprocess.PIPE if output == "pipe" else subprocess.DEVNULL)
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


# A routine as `lintaro-ini --help` lists it: its name, whether it takes the
# file's path first, and its arguments after the path ("SECTION", "KEY-INDEX").
Routine = collections.namedtuple("Routine", "name takes_path params")


def listed_routines(tool, env):
    """The routines `tool --help` lists after "Routines", in its order."""
    help_text = run([tool, "--help"], env)
    routines = []
    for line in help_text[help_text.index("\nRoutines") + 1:].splitlines()[1:]:
        if not line.startswith("  "):
            break
        name, *params = line.split()
        takes_path = params[:1] == ["PATH"]
        routines.append(Routine(name, takes_path, params[1:] if takes_path else params))
    return routines


class WorstCase:
    """What a routine's worst case on a generated file names: the last section
    and its last key for names; for section indexes the highest a 16-bit
    index can take (32767, or the last section of a smaller file), with that
    section's last key; for key indexes the last key of the section, the
    highest index a section of the file holds; a value no key holds; and
    NEW_NAME for a new name."""

    def __init__(self, game):
        self.game = game
        last = len(game.headers) - 1
        self.last_name = game.headers[last][2]
        self.last_key, self.last_value = game.keys(last)[-1]
        self.last_count = len(game.keys(last))
        self.index = min(MAX_INDEX, last)
        self.index_name = game.headers[self.index][2]
        self.index_key = game.keys(self.index)[-1][0]
        self.index_count = len(game.keys(self.index))
        self.new_value = "4242" if self.last_value != "4242" else "4243"

    def arguments(self, routine):
        """The worst case's arguments after the path: the named section, or
        the one at the index where the routine takes one."""
        by_index = "SECTION-INDEX" in routine.params
        key = self.index_key if by_index else self.last_key
        count = self.index_count if by_index else self.last_count
        return [{"SECTION": self.last_name, "OLD-SECTION": self.last_name, "KEY": key,
                 "OLD-KEY": key, "SECTION-INDEX": str(self.index),
                 "KEY-INDEX": str(count - 1), "VALUE": self.new_value,
                 "NEW-SECTION": NEW_NAME, "NEW-KEY": NEW_NAME}[param]
                for param in routine.params]


# Where a routine's worst case is not the one WorstCase.arguments makes:
# GetSectionIndex reads the whole file whatever the name, but its result must
# fit 16 bits, so it is asked for the section at the index (names are unique).
ARGUMENTS = {"GetSectionIndex": lambda w: [w.index_name]}

def worst_cases(game, routines):
    """Each routine's worst case on the generated file `game`, every one
    answering without a box: {name: arguments after the path}."""
    w = WorstCase(game)
    return {routine.name: ARGUMENTS[routine.name](w) if routine.name in ARGUMENTS
            else w.arguments(routine) for routine in routines}


def table_answers(tool, path, cases, names, env):
    """The answers the toolkit's table gives to each routine in `names` on its
    case in `cases`: all asked in one --batch run of `tool` on `path`, which
    answers from ini::OneFile (the file held and indexed in memory) through
    the routines' rows, where a single call reads the file as it streams. So
    every answer is checked against another reader of the same rows, and a
    new routine needs no answer written here."""
    calls = "".join(shlex.join([name, *cases[name]]) + "\n" for name in names)
    done = subprocess.run([tool, "--batch", path], input=calls.encode(), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"bench: --batch {path} failed ({done.returncode}): {done.stderr.decode()}")
    answers = done.stdout.decode().split("\n")[:-1]
    if len(answers) != len(names):
        sys.exit(f"bench: --batch {path} gave {len(answers)} answers for {len(names)} calls")
    return dict(zip(names, answers))


def one_line_arguments(routine):
    """Arguments after the path for a file with no section: a name it lacks,
    searched for to the end, and index 0 (which it lacks too)."""
    return [{"SECTION": NEW_NAME, "OLD-SECTION": NEW_NAME, "KEY": "a", "OLD-KEY": "a",
             "SECTION-INDEX": "0", "KEY-INDEX": "0", "VALUE": "1", "NEW-SECTION": "b",
             "NEW-KEY": "b"}[param] for param in routine.params]


# The line a line test (a routine without a path) is timed on.
LINE = "[Key=Value]"


def tsv_field(text):
    """`text` as --dump --format=tsv writes it."""
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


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
         "write,pwrite64,writev,pwritev,pwritev2,mmap"
CALL = re.compile(r"^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?(?:0x[0-9a-f]+|\d+))")
DESCRIPTOR = re.compile(r"\d+<([^>]*)>")


def traced_bytes(argv, path, env, work):
    """Bytes that one run of argv moves, from strace: (read, mapped, copied,
    written). `read` is what read calls took from the file at `path`;
    `mapped` what mappings of it held (mmap, its bytes then read in place);
    `copied` what in-kernel copies (copy_file_range, sendfile, splice) took
    from it; `written` what write calls put into other files in `work` (an
    edit's new file)."""
    trace = os.path.join(work, "strace.txt")
    run(["strace", "-f", "-y", "-qq", "-o", trace, "-e", f"trace={TRACED}", *argv], env)
    read = mapped = copied = written = 0
    with open(trace, errors="replace") as f:
        for line in f:
            match = CALL.match(line)
            if not match or int(match.group(3), 0) == 0:
                continue
            name, count = match.group(1), int(match.group(3), 0)
            paths = DESCRIPTOR.findall(match.group(2))
            if not paths:
                continue
            # sendfile names its output first; the other copies their input.
            source = paths[1] if name == "sendfile" and len(paths) > 1 else paths[0]
            of_file = source == path or source.startswith(path + " (deleted)")
            if name == "mmap":
                # mmap(address, length, ...) gives an address, or -1.
                if of_file and count > 0:
                    mapped += int(match.group(2).split(",")[1])
            elif count < 0:
                continue
            elif name in ("copy_file_range", "sendfile", "splice"):
                copied += count if of_file else 0
            elif "read" in name:
                read += count if of_file else 0
            elif paths[0].startswith(work + "/") and paths[0] != path:
                written += count
    return read, mapped, copied, written


class Table:
    """The goal rows: what was measured, against which floor, and the aim."""

    def __init__(self):
        self.rows = []

    def ratio(self, group, goal, times, floor_times, aim, floor_name, before_times=None):
        """A time against a floor's; with no aim, a row shown for scale only.
        `before_times`: the older build's times of the same, in the same runs."""
        ours, floor = statistics.median(times), statistics.median(floor_times)
        ratio = ours / floor
        before = None if before_times is None else statistics.median(before_times) / floor
        self.rows.append({
            "group": group, "goal": goal, "measured": ours, "floor": floor,
            "floor_name": floor_name, "ratio": ratio, "before": before,
            "noise": (spread(times) ** 2 + spread(floor_times) ** 2) ** 0.5,
            "aim": aim, "met": aim is None or ratio <= aim, "unit": "s",
            "times": times, "floor_times": floor_times, "before_times": before_times})

    def limit(self, group, goal, seconds, aim):
        """A time against an absolute limit, in seconds."""
        self.rows.append({"group": group, "goal": goal, "measured": seconds, "floor": None,
                          "floor_name": None, "ratio": None, "before": None, "noise": None,
                          "aim": aim, "met": seconds <= aim, "unit": "limit"})

    def peak(self, group, goal, peak, aim):
        self.rows.append({"group": group, "goal": goal, "measured": peak, "floor": None,
                          "floor_name": None, "ratio": None, "before": None, "noise": None,
                          "aim": aim, "met": peak <= aim, "unit": "B"})

    def print(self, out):
        header = ("goal", "measured", "floor", "ratio", "±", "older", "aim", "met")
        lines = []
        for row in self.rows:
            before = "" if row["before"] is None else f"{row['before']:.2f}"
            if row["unit"] == "s":
                cells = (row["goal"], f"{row['measured'] * 1000:.1f} ms",
                         f"{row['floor'] * 1000:.1f} ms", f"{row['ratio']:.2f}",
                         f"{row['noise']:.2f}", before,
                         "" if row["aim"] is None else f"<= {row['aim']:g}")
            elif row["unit"] == "limit":
                cells = (row["goal"], f"{row['measured']:.2f} s", "", "", "", "",
                         f"<= {row['aim']:g} s")
            else:
                cells = (row["goal"], f"{row['measured'] / MIB:.2f} MiB", "", "", "", "",
                         f"<= {row['aim'] / MIB:g} MiB")
            met = "" if row.get("aim", 0) is None else "yes" if row["met"] else "NO"
            lines.append((row["group"], cells + (met,)))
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
              "each side's median absolute deviation over its median; older: the older "
              "build's ratio, --compare-with, timed in the same runs)", file=out)
        missed = [f"  {row['group']}: {row['goal']}, "
                  + (f"{row['ratio']:.2f} for <= {row['aim']:g}" if row["ratio"] is not None
                     else f"{row['measured'] / MIB:.2f} MiB")
                  for row in self.rows if not row["met"]]
        print("\nall goals met" if not missed else "\ngoals missed:\n" + "\n".join(missed),
              file=out)


def print_routines(routines, size, out):
    """The per-routine figures on the game file: reads of the file as bytes
    over the file's size, and peak memory."""
    header = ("routine", "read", "mapped", "copied", "written", "peak", "peak, one line")
    lines = []
    for name, row in routines.items():
        def share(key):
            value = row.get(key)
            return "-" if value is None else f"{value / size:.2f}"
        lines.append((name, share("read"), share("mapped"), share("copied"), share("written"),
                      f"{row['peak'] / MIB:.2f} MiB", f"{row['peak_one_line'] / MIB:.2f} MiB"))
    widths = [max(len(line[i]) for line in [header] + lines) for i in range(len(header))]
    print(f"\nper routine on the {size / 1e6:.0f} MB file: reads of the file (bytes ÷ file "
          "size: read calls, maps, in-kernel copies, and bytes written to the new file) and peak "
          "memory", file=out)
    for line in [header] + lines:
        print("  ".join(cell.ljust(width) if i == 0 else cell.rjust(width)
                        for i, (cell, width) in enumerate(zip(line, widths))), file=out)


class Bench:
    """What the goals share: the options, the programs, the generated files,
    the routines that take a file, each one's worst case on the large file,
    which of them edit, the table of goals, notes, and each routine's own
    figures (peak memory, reads of the file)."""

    def __init__(self, args):
        self.args = args
        tool = os.path.join(args.build, "tools", "lintaro-ini")
        self.generator = os.path.join(args.build, "bench", "game-ini-gen")
        for program in (tool, self.generator, "/usr/bin/time"):
            if not os.access(program, os.X_OK):
                sys.exit(f"bench: {program} is missing; build it first (scripts/bench does)")
        self.tool = os.path.abspath(tool)
        self.old_tool = args.compare_with and os.path.abspath(args.compare_with)
        if self.old_tool and not os.access(self.old_tool, os.X_OK):
            sys.exit(f"bench: {self.old_tool} is not a program")
        # The C locale for every command: wc counts bytes, not characters.
        self.env = dict(os.environ, LC_ALL="C")
        listed = listed_routines(self.tool, self.env)
        self.line_tests = [routine for routine in listed if not routine.takes_path]
        self.routines = [routine for routine in listed if routine.takes_path]
        self.edits = set()  # found by find_edits
        self.table = Table()
        self.notes = []
        self.figures = {}  # by routine, the queries first
        self.work = os.path.abspath(tempfile.mkdtemp(prefix="lintaro-bench-",
                                                     dir=args.dir or args.build))
        self.large = self.path("large.ini")
        self.medium = self.path("medium.ini")
        self.small = self.path("small.ini")
        self.one_mb = self.path("one-mb.ini")
        self.one_line = self.path("one-line.ini")
        self.edited = self.path("edited.ini")
        self.copied = self.path("copied.ini")
        self.small_edited = self.path("small-edited.ini")
        self.game = None
        self.cases = {}

    def path(self, name):
        return os.path.join(self.work, name)

    def make_files(self):
        """The generated files, and each routine's worst case on the large one."""
        for path, size in ((self.large, self.args.large), (self.medium, self.args.medium),
                           (self.small, self.args.small), (self.one_mb, self.args.one_mb)):
            run([self.generator, path, str(size)], self.env)
        write_one_line_file(self.one_line, self.args.large)
        self.game = GameFile(self.large)
        self.sections = len(self.game.headers)
        self.cases = worst_cases(self.game, self.routines)
        self.fs = run(["stat", "-f", "-c", "%T", self.work], self.env).strip()

    def queries(self):
        return [routine.name for routine in self.routines if routine.name not in self.edits]

    def edit_names(self):
        return [routine.name for routine in self.routines if routine.name in self.edits]

    def by_kind(self):
        """The routines, the queries first, then the edits."""
        return ([routine for routine in self.routines if routine.name not in self.edits] +
                [routine for routine in self.routines if routine.name in self.edits])

    def size(self):
        return f"{self.args.large / 1e6:.0f} MB"


def find_edits(b):
    """The routines that edit: those whose worst case on a copy of the small
    file changes it."""
    cases = worst_cases(GameFile(b.small), b.routines)
    for routine in b.routines:
        shutil.copyfile(b.small, b.small_edited)
        run([b.tool, routine.name, b.small_edited, *cases[routine.name]], b.env)
        if not filecmp.cmp(b.small, b.small_edited, shallow=False):
            b.edits.add(routine.name)
    b.figures = {routine.name: {} for routine in b.by_kind()}


def check_answers(b):
    """Every routine's worst case on the large file, an edit's on a fresh copy
    of it: a query's answer must be the table's (table_answers), and an edit
    must answer 1 and change the file. The answers must be right before their
    times mean anything."""
    expected = table_answers(b.tool, b.large, b.cases, b.queries(), b.env)
    for routine in b.by_kind():
        name = routine.name
        rest = b.cases[name]
        path = b.large
        if name in b.edits:
            shutil.copyfile(b.large, b.edited)
            path = b.edited
        want = "1" if name in b.edits else expected[name]
        got = run([b.tool, name, path, *rest], b.env).removesuffix("\n")
        if got != want or (name in b.edits and filecmp.cmp(b.large, b.edited, shallow=False)):
            sys.exit(f"bench: {name} {shlex.join(rest)} gives {got!r} (not {want!r})"
                     + (" or leaves the file as it was" if name in b.edits else ""))


def with_older(b, commands):
    """`commands` (name, argv), followed by the same run by the older build
    (--compare-with) where one is given, so both are timed in one group."""
    if not b.old_tool:
        return commands
    return commands + [(f"{name} (older)", [b.old_tool, *argv[1:]]) for name, argv in commands]


def ratios(b, group, names, times, floor_times, aim, floor_name):
    """A row per name against the floor, with the older build's ratio beside it
    where it was timed (with_older)."""
    for i, name in enumerate(names):
        before = times[len(names) + i] if b.old_tool else None
        b.table.ratio(group, name, times[i], floor_times, aim, floor_name, before)


def queries_goal(b):
    """Every query on its worst case on the large file, against wc -l; for
    scale, dd of the file to /dev/null, a plain loop of reads of 1 MiB."""
    queries = b.queries()
    commands = with_older(b, [(name, [b.tool, name, b.large, *b.cases[name]]) for name in queries])
    reads = ("dd", ["dd", f"if={b.large}", "of=/dev/null", "bs=1M", "status=none"])
    times = time_commands([("wc -l", ["wc", "-l", b.large]), reads] + commands, b.args.query_runs,
                          b.args.warmup, None, b.env, b.work)
    group = f"queries on {b.size()}, worst case, vs wc -l"
    b.table.ratio(group, "(for scale: dd of the file to /dev/null, reads of 1 MiB)", times[1],
                  times[0], None, "wc -l")
    ratios(b, group, queries, times[2:], times[0], QUERY_AIM, "wc -l")


def small_queries_goal(b):
    """Every query on its worst case on a 1 MB file, against wc -l: a script's
    one-value call, mostly the start of a process."""
    path = b.one_mb
    cases = worst_cases(GameFile(path), b.routines)
    expected = table_answers(b.tool, path, cases, b.queries(), b.env)
    for name in b.queries():
        if run([b.tool, name, path, *cases[name]], b.env).removesuffix("\n") != expected[name]:
            sys.exit(f"bench: {name} {shlex.join(cases[name])} on {path} is not the table's answer")
    queries = b.queries()
    commands = with_older(b, [(name, [b.tool, name, path, *cases[name]]) for name in queries])
    times = time_commands([("wc -l", ["wc", "-l", path])] + commands, b.args.small_query_runs,
                          b.args.warmup, None, b.env, b.work)
    ratios(b, f"queries on {os.path.getsize(path) / 1e6:.1f} MB, worst case, vs wc -l", queries,
           times[1:], times[0], SMALL_QUERY_AIM, "wc -l")


def num_key_lines_goal(b):
    """NumKeyLines, which counts in every block, alone on the medium file
    against wc -l."""
    commands = with_older(b, [("NumKeyLines", [b.tool, "NumKeyLines", b.medium])])
    times = time_commands([("wc -l", ["wc", "-l", b.medium])] + commands,
                          b.args.query_runs, b.args.warmup, None, b.env, b.work)
    ratios(b, f"NumKeyLines on {b.args.medium / 1e6:.0f} MB vs wc -l", ["NumKeyLines"], times[1:],
           times[0], QUERY_AIM, "wc -l")


def view_argvs(tool, view, path):
    """A whole-file view of `path` given its path, and given it through a
    pipe as standard input ("-"); time's peak is then the larger of cat's
    and lintaro-ini's, and cat's is small."""
    return [[tool, *view, path],
            ["sh", "-c", f"cat {shlex.quote(path)} | {shlex.join([tool, *view, '-'])} > /dev/null"]]


def sections_goal(b):
    """--sections on the large file against wc -l, its answer checked
    against the generated file's section lines; its peak memory there and on
    the one-line file."""
    tool, large = b.tool, b.large
    expected = "".join(f"{name}\n" for _, _, name in b.game.headers)
    if run([tool, "--sections", large], b.env) != expected:
        sys.exit("bench: --sections does not give every section line's name")
    times = time_commands([("wc -l", ["wc", "-l", large])] +
                          with_older(b, [("--sections", [tool, "--sections", large])]),
                          b.args.query_runs, b.args.warmup, None, b.env, b.work)
    group = f"--sections on {b.size()}, every section line's name, vs wc -l"
    ratios(b, group, ["--sections"], times[1:], times[0], SECTIONS_AIM, "wc -l")
    peak = max(peak_rss(argv, b.env, b.work)
               for path in (large, b.one_line) for argv in view_argvs(tool, ["--sections"], path))
    b.table.peak(group, "peak memory, game file or one line, as a path or piped in", peak,
                 VIEW_PEAK_AIM)


def dump_goal(b):
    """--dump --format=tsv of the whole large file against wc -l, its answer
    checked row by row against the generated file; its peak memory there and
    on the one-line file."""
    rows = []
    for index, (_, _, name) in enumerate(b.game.headers):
        rows.extend(f"{tsv_field(name)}\t{index}\t{tsv_field(key)}\t{tsv_field(value)}\n"
                    for key, value in b.game.keys(index))
    dump = [b.tool, "--dump", "--format=tsv", b.large]
    tsv = "".join(rows)
    del rows
    if run(dump, b.env) != tsv:
        sys.exit("bench: --dump --format=tsv does not give every key line of every section")
    del tsv
    # To /dev/null: the dump's own work, not a pipe's (the TSV is about twice
    # the file, since every row repeats its section's name and index).
    times = time_commands([("wc -l", ["wc", "-l", b.large])] +
                          with_older(b, [("--dump --format=tsv", dump)]),
                          b.args.query_runs, b.args.warmup, None, b.env, b.work, output="null")
    group = f"--dump --format=tsv on {b.size()} to /dev/null, every key of every section, vs wc -l"
    ratios(b, group, ["--dump --format=tsv"], times[1:], times[0], DUMP_AIM, "wc -l")
    peak = max(peak_rss(argv, b.env, b.work) for path in (b.large, b.one_line)
               for argv in view_argvs(b.tool, ["--dump", "--format=tsv"], path))
    b.table.peak(group, "peak memory, game file or one line, as a path or piped in", peak,
                 VIEW_PEAK_AIM)


def edits_goal(b):
    """Every edit on its worst case on the large file, restored before each
    run, against a durable copy: cp (which copies with copy_file_range, the
    kernel call the edits copy with; on ext4 it moves the data, where btrfs
    or XFS would share it) then sync of that one file (fsync), as an edit
    syncs its new file. The restore also removes the copy, so each copy
    makes a new file as an edit does."""
    large, edited, copied = (shlex.quote(path) for path in (b.large, b.edited, b.copied))
    durable_copy = ["sh", "-c", f"cp {large} {copied} && sync {copied}"]
    restore = ["sh", "-c", f"cp {large} {edited} && rm -f {copied}"]
    edits = b.edit_names()
    commands = ([("cp + sync", durable_copy)] +
                with_older(b, [(name, [b.tool, name, b.edited, *b.cases[name]]) for name in edits]))
    times = time_commands(commands, b.args.edit_runs, b.args.warmup, restore, b.env, b.work)
    ratios(b, f"edits on {b.size()}, at the end, vs a durable copy (cp + sync)", edits, times[1:],
           times[0], EDIT_AIM, "cp + sync")


def batch_goal(b):
    """A batch of ProfilePut calls against the same calls one by one and
    against one call. All three start from one shell, so they are launched
    alike; the file is restored before each run."""
    tool, small, small_edited = b.tool, b.small, b.small_edited
    calls = batch_calls(GameFile(small))
    calls_path = b.path("calls.txt")
    script_path = b.path("calls.sh")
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
        if run(command, b.env) != "1\n" * BATCH_CALLS:
            sys.exit(f"bench: {shlex.join(command)} did not set every value")
        with open(small_edited, "rb") as f:
            results.append(f.read())
    with open(small, "rb") as f:
        if results[0] != results[1] or results[0] == f.read():
            sys.exit("bench: the batch and the separate calls leave different files")
    times = time_commands([(f"{BATCH_CALLS} calls", separate), ("--batch", batch),
                           ("one call", single)],
                          b.args.batch_runs, b.args.warmup, ["cp", small, small_edited],
                          b.env, b.work)
    group = (f"{BATCH_CALLS} ProfilePut calls on {os.path.getsize(small) / 1e6:.1f} MB "
             "in one --batch run")
    b.table.ratio(group, f"vs {BATCH_CALLS} separate calls", times[1], times[0], BATCH_AIM,
                  f"{BATCH_CALLS} calls")
    b.table.ratio(group, "vs one call", times[1], times[2], BATCH_CALL_AIM, "one call")


def compare_goal(b):
    """Times every routine of the new and the older lintaro-ini on the small
    file, each on its worst case, queries (the line tests with them) and
    edits each as one group taking turns; edits work on a copy, restored
    before each run. A routine whose answer, boxes or resulting file differ
    between the builds is noted: the times still show, but do not compare
    like for like."""
    tool, old_tool, small, edited = b.tool, b.old_tool, b.small, b.small_edited
    cases = {**{routine.name: [LINE] for routine in b.line_tests},
             **worst_cases(GameFile(small), b.routines)}
    expected = table_answers(tool, small, cases, b.queries(), b.env)
    size = f"{os.path.getsize(small) / 1e6:.1f} MB"
    restore = ["cp", small, edited]
    without_path = {routine.name for routine in b.line_tests}

    def argv(program, name, path):
        return [program, name, *([] if name in without_path else [path]), *cases[name]]

    def outcome(program, name):
        path = small
        if name in b.edits:
            shutil.copyfile(small, edited)
            path = edited
        done = subprocess.run(argv(program, name, path), env=b.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        with open(path, "rb") as f:
            return done.returncode, done.stdout, done.stderr, f.read()

    for name, rest in cases.items():
        new, old = outcome(tool, name), outcome(old_tool, name)
        if name in expected and new[1].decode().removesuffix("\n") != expected[name]:
            sys.exit(f"bench: {name} {shlex.join(rest)} on {small} gives {new[1]!r}")
        if new != old:
            what = [part for part, x, y in zip(("exit status", "answer", "boxes", "file"),
                                               new, old) if x != y]
            b.notes.append(f"{name} differs from the older build ({', '.join(what)}): the "
                           f"older gives {old[1]!r} {old[2]!r}, the new {new[1]!r} {new[2]!r}")

    for group, names, file, prepare in [
            ("queries", [routine.name for routine in b.line_tests] + b.queries(), small, None),
            ("edits", b.edit_names(), edited, restore)]:
        commands = []
        for name in names:
            for label, program in (("new", tool), ("old", old_tool)):
                commands.append((f"{name} {label}", argv(program, name, file)))
        times = time_commands(commands, b.args.compare_runs, b.args.warmup, prepare, b.env,
                              b.work)
        for i, name in enumerate(names):
            b.table.ratio(f"{group} on {size}, worst case, vs the older build", name,
                          times[2 * i], times[2 * i + 1], COMPARE_AIM, "older build")


def long_batches_goal(b):
    """SHORT_BATCH and LONG_BATCH ProfilePut calls of new keys into one
    section, each in one --batch run on a fresh small file."""
    tool, args = b.tool, b.args
    path = b.path("long-batch.ini")
    runs = {}
    short, long = args.long_batch // 10, args.long_batch
    for count in (short, long):
        calls = b.path(f"calls-{count}.txt")
        with open(calls, "w") as f:
            f.writelines(f"ProfilePut Bench Key{i} Value{i}\n" for i in range(count))
        runs[count] = ["sh", "-c", f"exec {shlex.quote(tool)} --batch {shlex.quote(path)} "
                       f"< {shlex.quote(calls)} > /dev/null"]
    fresh = ["sh", "-c", f"printf '[Bench]\\r\\n' > {shlex.quote(path)}"]
    run(fresh, b.env)
    run(runs[short], b.env)
    if run([tool, "NumKeys", path, "Bench"], b.env) != f"{short}\n":
        sys.exit("bench: the short batch did not add every key")
    times = time_commands([(f"{short} calls", runs[short]), (f"{long} calls", runs[long])],
                          args.batch_runs, 0, fresh, b.env, b.work)
    group = f"{long} ProfilePut calls of new keys into one section in one --batch run"
    b.table.ratio(group, f"vs {short} calls (linear: 10)", times[1], times[0], LONG_BATCH_AIM,
                  f"{short} calls")
    b.table.limit(group, "its own time", statistics.median(times[1]), LONG_BATCH_SECONDS)


def long_line_goal(b):
    """Peak memory of a batch whose one line holds a LONG_LINE-byte value."""
    path = b.path("long-line.ini")
    calls = b.path("long-line.txt")
    with open(path, "wb") as f:
        f.write(b"[General]\r\nSpeed=4\r\n")
    with open(calls, "w") as f:
        f.write("ProfilePut General Big " + "x" * LONG_LINE + "\n")
    peak = peak_rss(["sh", "-c", f"exec {shlex.quote(b.tool)} --batch {shlex.quote(path)} "
                     f"< {shlex.quote(calls)}"], b.env, b.work)
    if os.path.getsize(path) < LONG_LINE:
        sys.exit("bench: the long line's value did not reach the file")
    b.table.peak(f"a --batch line holding a {LONG_LINE / 1e6:.0f} MB value: peak memory",
                 f"<= {LONG_LINE_AIM:g} x the line + {LONG_LINE_SLACK / MIB:g} MiB", peak,
                 LONG_LINE_AIM * LONG_LINE + LONG_LINE_SLACK)


def many_questions_goal(b):
    """The value of every section and key of the small file (the first of
    each pair), asked in one --batch run and through ini::OneFile, against
    the parse-once floor; all three must give the same answers."""
    small = b.small
    game = GameFile(small)
    pairs, seen = [], set()
    for index in range(len(game.headers)):
        for key, _ in game.keys(index):
            if (game.headers[index][2], key) not in seen:
                seen.add((game.headers[index][2], key))
                pairs.append((game.headers[index][2], key))
    questions = b.path("questions.tsv")
    calls = b.path("questions.txt")
    with open(questions, "w") as f:
        f.writelines(f"{section}\t{key}\n" for section, key in pairs)
    with open(calls, "w") as f:
        f.writelines(f"GetKeyValue {shlex.quote(section)} {shlex.quote(key)}\n"
                     for section, key in pairs)
    floor_program = os.path.abspath(os.path.join(b.args.build, "bench", "parse-once-floor"))
    one_file = os.path.abspath(os.path.join(b.args.build, "bench", "lintaro-questions"))
    commands = [
        ("parse once", ["sh", "-c", f"exec {shlex.quote(floor_program)} {shlex.quote(small)} "
                        f"< {shlex.quote(questions)}"]),
        ("--batch", ["sh", "-c", f"exec {shlex.quote(b.tool)} --batch {shlex.quote(small)} "
                     f"< {shlex.quote(calls)}"]),
        ("ini::OneFile", ["sh", "-c", f"exec {shlex.quote(one_file)} {shlex.quote(small)} "
                          f"< {shlex.quote(questions)}"]),
    ]
    answers = [run(argv, b.env) for _, argv in commands]
    if answers[1] != answers[0] or answers[2] != answers[0]:
        sys.exit("bench: the batch, the OneFile and the floor give different answers")
    times = time_commands([(name, [*argv[:2], argv[2] + " > /dev/null"])
                           for name, argv in commands],
                          b.args.batch_runs, b.args.warmup, None, b.env, b.work)
    group = (f"{len(pairs)} values of one {os.path.getsize(small) / 1e6:.1f} MB file "
             "(one question each)")
    b.table.ratio(group, "one --batch run vs parse once", times[1], times[0], QUESTIONS_AIM,
                  "parse once")
    b.table.ratio(group, "ini::OneFile vs parse once", times[2], times[0], QUESTIONS_AIM,
                  "parse once")
    limit = os.path.getsize(small) + QUESTIONS_PEAK_SLACK
    for name, argv in commands[1:]:
        b.table.peak(group, f"{name}: peak memory, <= the file + "
                     f"{QUESTIONS_PEAK_SLACK / MIB:g} MiB", peak_rss(argv, b.env, b.work), limit)


def crowded_folder_goal(b):
    """ProfilePut on a copy of the small file in a folder of FOLDER_FILES
    files against the same in a folder of ten."""
    small, folder_files = b.small, b.args.folder_files
    edits = []
    for label, count in (("10 files", 10), (f"{folder_files} files", folder_files)):
        folder = b.path(f"folder-{count}")
        os.mkdir(folder)
        for i in range(count - 1):
            os.close(os.open(os.path.join(folder, f"other{i}.ini"), os.O_CREAT | os.O_WRONLY))
        target = os.path.join(folder, "edited.ini")
        shutil.copyfile(small, target)
        game_edit = [b.tool, "ProfilePut", target, "Bench", "Key", "1"]
        restore = ["cp", small, target]
        edits.append((label, game_edit, restore))
    times = []
    for label, edit, restore in edits:
        times += time_commands([(label, edit)], b.args.edit_runs, b.args.warmup, restore, b.env,
                               b.work)
    b.table.ratio(f"ProfilePut on {os.path.getsize(small) / 1e6:.1f} MB in a folder of "
                  f"{folder_files} files", "vs in a folder of 10", times[1], times[0],
                  FOLDER_AIM, "10 files")
    for label, edit, restore in edits:
        shutil.rmtree(os.path.dirname(edit[2]), ignore_errors=True)


def peaks_goal(b):
    """Peak memory of every routine on the game file and on the one-line
    file, edits on a fresh copy each time."""
    one_line_edited = b.path("one-line-edited.ini")
    for label, key, path, target, arguments in [
            (b.size(), "peak", b.large, b.edited, lambda routine: b.cases[routine.name]),
            (f"{b.size()} on one line", "peak_one_line", b.one_line, one_line_edited,
             one_line_arguments)]:
        peaks = []
        for routine in b.by_kind():
            name = routine.name
            if name in b.edits:
                shutil.copyfile(path, target)
            peak = peak_rss([b.tool, name, target if name in b.edits else path,
                             *arguments(routine)], b.env, b.work)
            b.figures[name][key] = peak
            peaks.append((peak, name))
        worst = max(peaks)
        b.table.peak("peak memory, every routine (the highest shown)",
                     f"{label}: {worst[1]}", worst[0], PEAK_AIM)


def reads(b):
    """Reads of the file: each routine once under strace, edits on a fresh
    copy."""
    if not shutil.which("strace"):
        print("strace is not installed: no reads of the file", file=sys.stderr)
        return
    print("tracing every routine's reads", file=sys.stderr)
    for routine in b.by_kind():
        name, path = routine.name, b.large
        if name in b.edits:
            shutil.copyfile(b.large, b.edited)
            path = b.edited
        read, mapped, moved, written = traced_bytes([b.tool, name, path, *b.cases[name]], path,
                                                    b.env, b.work)
        edits = name in b.edits
        b.figures[name].update(read=read, mapped=mapped, copied=moved if edits else None,
                               written=written if edits else None)


def report(b, load_start, load_end):
    """The table of goals, each routine's figures and the notes, on stdout
    (stderr with --json -), and with --json the same as JSON."""
    args = b.args
    files = {name: os.path.getsize(path) for name, path in
             (("large", b.large), ("medium", b.medium), ("small", b.small), ("one_mb", b.one_mb),
              ("one_line", b.one_line))}
    out = sys.stderr if args.json == "-" else sys.stdout
    print(f"{os.cpu_count()} cores, load average (1, 5, 15 min) "
          f"{' '.join(f'{x:.2f}' for x in load_start)} at the start, "
          f"{' '.join(f'{x:.2f}' for x in load_end)} at the end; files on {b.fs}: "
          + ", ".join(f"{name} {size / 1e6:.1f} MB" for name, size in files.items())
          + f"; {b.sections} sections in the large one\n", file=out)
    b.table.print(out)
    print_routines(b.figures, args.large, out)
    for note in b.notes:
        print(f"note: {note}", file=out)
    if args.json:
        report = {"cores": os.cpu_count(), "load_start": load_start, "load_end": load_end,
                  "filesystem": b.fs, "files": files, "goals": b.table.rows,
                  "all_met": all(row["met"] for row in b.table.rows),
                  "routines": b.figures, "notes": b.notes}
        if args.json == "-":
            json.dump(report, sys.stdout, indent=1)
            print()
        else:
            with open(args.json, "w") as f:
                json.dump(report, f, indent=1)


def parse_arguments():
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
    parser.add_argument("--one-mb", type=int, default=1_000_000,
                        help="bytes of the file a script's one-value calls are timed on")
    parser.add_argument("--query-runs", type=int, default=10, help="timed runs of each query")
    parser.add_argument("--small-query-runs", type=int, default=60,
                        help="timed runs of each query on the 1 MB file")
    parser.add_argument("--edit-runs", type=int, default=5, help="timed runs of each edit")
    parser.add_argument("--batch-runs", type=int, default=5,
                        help="timed runs of the batch, its separate calls and one call")
    parser.add_argument("--compare-with", metavar="OLD-LINTARO-INI",
                        help="also time every routine of this older lintaro-ini beside the "
                        "new one on the small file, and time it beside the new one in every "
                        "goal against wc -l or a durable copy (its ratio in the column older)")
    parser.add_argument("--compare-runs", type=int, default=20,
                        help="timed runs of each routine of both builds")
    parser.add_argument("--warmup", type=int, default=1, help="untimed runs before them")
    parser.add_argument("--no-reads", action="store_true",
                        help="skip the reads of the file under strace")
    parser.add_argument("--json", metavar="PATH", help="also write the results as JSON to PATH "
                        "(- for stdout, the tables then going to stderr)")
    parser.add_argument("--keep", action="store_true", help="keep the generated files")
    return parser.parse_args()


def main():
    args = parse_arguments()
    b = Bench(args)
    try:
        b.make_files()
        load_start = os.getloadavg()
        find_edits(b)
        check_answers(b)
        for goal in (queries_goal, small_queries_goal, num_key_lines_goal, sections_goal,
                     dump_goal):
            goal(b)
        b.game = None  # the views were the last to need the large file's layout
        goals = [edits_goal, batch_goal]
        if b.old_tool:
            goals.append(compare_goal)
        goals += [long_batches_goal, long_line_goal, many_questions_goal, crowded_folder_goal,
                  peaks_goal]
        if not args.no_reads:
            goals.append(reads)
        for goal in goals:
            goal(b)
        report(b, load_start, os.getloadavg())
    finally:
        if args.keep:
            print(f"files kept in {b.work}", file=sys.stderr)
        else:
            shutil.rmtree(b.work, ignore_errors=True)


if __name__ == "__main__":
    main()
