#!/usr/bin/env python3
"""Sweeps for the page's tests and benchmark. The program trains them and
records them with --summary; nothing here writes a record line of its own.

  sweep_fixture.py jobs DIR COUNT [--names] [--limit STEPS]
      writes COUNT training jobs on the exclusive-or data into DIR, a grid
      over hidden units, rates and step limits (every one STEPS, with no
      cut-off, when given), and repeat.txt listing them; --names adds jobs
      named with HTML markup and in Japanese.
  sweep_fixture.py failing DIR JOB LIST
      writes the training job JOB into DIR, whose teacher input file, named
      with markup, is not there, so that training it fails, and the list
      file LIST naming it alone.
  sweep_fixture.py repeat RECORD OUT COUNT
      writes OUT, a record of COUNT jobs, from RECORD, a record that
      --summary wrote of a batch: its lines, then each of them again in turn
      for a job file linked to that line's job file under a new name, at the
      next position. Training is deterministic, so that line, bar its
      seconds, is the one --summary writes when the linked job is trained;
      a page of ten thousand jobs is made without training each.
"""
import argparse
import os
import pathlib
import sys

XOR_IN = "0 0\n0 1\n1 0\n1 1\n"
XOR_OUT = "0.1\n0.9\n0.9\n0.1\n"
# Names that must show as text: markup that would run if it were parsed,
# and a Japanese name. Slashes make directories.
ODD_NAMES = ["<img/src=x/onerror=window.__pwned=1>.txt", "学習-日本語.txt"]
# The teacher file of the failing job: markup in its failure's reason.
MISSING_INPUT = "<b>no-such</b>-in.txt"


def job_text(limit, cutoff, hidden, stem, rate, inputs="xor-in.txt"):
    return (f"{limit} {cutoff}\n4 2 {hidden} 1\n{inputs} xor-out.txt\n"
            f"{stem}-w.txt {stem}-rep.txt {stem}-log.txt\n1.0 0.9 0.9 {rate} {rate}\n")


def write_list(path, names):
    path.write_text(f"{len(names)}\n" + "".join(n + "\n" for n in names), encoding="utf-8")


def make_jobs(directory, count, names, limit):
    d = pathlib.Path(directory)
    d.mkdir(parents=True, exist_ok=True)
    (d / "xor-in.txt").write_text(XOR_IN)
    (d / "xor-out.txt").write_text(XOR_OUT)
    listed = []
    hiddens = [2, 3, 4, 6]
    rates = [0.1, 0.3, 0.6, 0.9]
    limits = [300, 800, 2000]
    for i in range(count):
        hidden = hiddens[i % len(hiddens)]
        rate = rates[(i // len(hiddens)) % len(rates)]
        steps = limits[(i // (len(hiddens) * len(rates))) % len(limits)]
        stem = f"job{i:05d}"
        text = (job_text(limit, 0, hidden, stem, rate) if limit
                else job_text(steps, 0.002, hidden, stem, rate))
        (d / f"{stem}.txt").write_text(text)
        listed.append(f"{stem}.txt")
    if names:
        for k, name in enumerate(ODD_NAMES):
            path = d / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(job_text(300, 0.002, 3, f"odd{k}", 0.5), encoding="utf-8")
            listed.append(name)
    write_list(d / "repeat.txt", listed)


def make_failing(directory, job, list_name):
    d = pathlib.Path(directory)
    path = d / job
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(job_text(300, 0.002, 3, "failing", 0.5, MISSING_INPUT), encoding="utf-8")
    write_list(d / list_name, [job])


def repeat(record, out, count):
    lines = pathlib.Path(record).read_text(encoding="utf-8").splitlines()
    header, real = lines[0], lines[1:]
    fields = header.split("\t")
    at = {name: fields.index(name) for name in ("position", "job", "directory")}
    if not real:
        sys.exit(f"{record} records no job")
    written = [header, *real]
    for i in range(count - len(real)):
        row = real[i % len(real)].split("\t")
        directory = pathlib.Path(row[at["directory"]])
        name = f"copy{i:05d}.txt"
        link = directory / name
        if not link.exists():
            os.link(directory / row[at["job"]], link)
        row[at["position"]] = str(len(real) + i + 1)
        row[at["job"]] = name
        written.append("\t".join(row))
    pathlib.Path(out).write_text("".join(line + "\n" for line in written), encoding="utf-8")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("jobs")
    p.add_argument("dir")
    p.add_argument("count", type=int)
    p.add_argument("--names", action="store_true")
    p.add_argument("--limit", type=int, default=0)
    p = sub.add_parser("failing")
    p.add_argument("dir")
    p.add_argument("job")
    p.add_argument("list")
    p = sub.add_parser("repeat")
    p.add_argument("record")
    p.add_argument("out")
    p.add_argument("count", type=int)
    a = parser.parse_args()
    if a.command == "jobs":
        make_jobs(a.dir, a.count, a.names, a.limit)
    elif a.command == "failing":
        make_failing(a.dir, a.job, a.list)
    else:
        repeat(a.record, a.out, a.count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
