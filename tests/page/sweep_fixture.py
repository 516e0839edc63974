#!/usr/bin/env python3
"""Sweeps for the page's tests, and the records that --summary writes of
them.

  sweep_fixture.py jobs DIR COUNT [--names]
      writes COUNT training jobs on the exclusive-or data into DIR, a grid
      over hidden units, rates and step limits, and repeat.txt listing them;
      --names adds jobs named with HTML markup and in Japanese.
  sweep_fixture.py record DIR RECORD [--failed JOB=REASON] [--skipped JOB]
                                     [--not-run JOB=REASON] [--shards N]
      writes the record of DIR's batch (the jobs of repeat.txt, trained)
      as --summary does: the fields of docs/file-formats.md, tab-separated,
      UTF-8, their errors read back from each job's log. The jobs named get
      that outcome instead; with --shards the lines are dealt out into N
      files RECORD.0 ... in turn.
  sweep_fixture.py replicate DIR COUNT
      makes DIR's batch COUNT jobs long by copying its trained jobs (job
      file and log, under new names), for a large page without training
      each job; repeat.txt lists them all.

The logs are the program's own: the test trains the jobs before asking for
their record. The digests are XXH3-128, by Debian's xxh128sum.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys

FIELDS = ["position", "job", "mode", "outcome", "reason", "samples", "steps", "stop",
          "first_error", "last_error", "min_error", "min_step", "seconds", "directory",
          "job_xxh3", "inputs", "outputs"]
XOR_IN = "0 0\n0 1\n1 0\n1 1\n"
XOR_OUT = "0.1\n0.9\n0.9\n0.1\n"
# Names that must show as text: markup that would run if it were parsed,
# and a Japanese name. Slashes make directories.
ODD_NAMES = ["<img/src=x/onerror=window.__pwned=1>.txt",
             "x/<script>window.__pwned=2</script>.txt",
             "学習-日本語.txt"]


def job_text(limit, cutoff, hidden, log, rate1, rate2, stem):
    return (f"{limit} {cutoff}\n4 2 {hidden} 1\nxor-in.txt xor-out.txt\n"
            f"{stem}-w.txt {stem}-rep.txt {log}\n1.0 0.9 0.9 {rate1} {rate2}\n")


def make_jobs(directory, count, names):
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
        limit = limits[(i // (len(hiddens) * len(rates))) % len(limits)]
        stem = f"job{i:05d}"
        (d / f"{stem}.txt").write_text(job_text(limit, 0.002, hidden, f"{stem}-log.txt", rate,
                                                rate, stem))
        listed.append(f"{stem}.txt")
    if names:
        for k, name in enumerate(ODD_NAMES):
            path = d / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(job_text(300, 0.002, 3, f"odd{k}-log.txt", 0.5, 0.5, f"odd{k}"))
            listed.append(name)
    (d / "repeat.txt").write_text(f"{len(listed)}\n" + "".join(n + "\n" for n in listed))


def listed_jobs(d):
    tokens = (d / "repeat.txt").read_text(encoding="utf-8").split()
    return tokens[1:1 + int(tokens[0])]


def settings(d, job):
    t = (d / job).read_text(encoding="utf-8").split()
    return {"limit": int(t[0]), "cutoff": float(t[1]), "samples": int(t[2]),
            "inputs": [t[6], t[7]], "outputs": [t[8], t[9], t[10]], "log": t[10]}


def digests(d, names):
    """XXH3-128 of each existing file, '-' for one that cannot be read."""
    existing = [n for n in names if (d / n).is_file()]
    found = {}
    for at in range(0, len(existing), 500):
        chunk = existing[at:at + 500]
        out = subprocess.run(["xxh128sum", "--", *chunk], cwd=d, check=True,
                             capture_output=True).stdout.decode("utf-8")
        for line, name in zip(out.splitlines(), chunk):
            found[name] = line.split()[0]
    return {n: found.get(n, "-") for n in names}


def log_fields(path):
    points = []
    for line in path.read_text().splitlines():
        step, error = line.split("\t")
        points.append((int(step), float(error)))
    if not points:
        return {"steps": "0", "first_error": "", "last_error": "", "min_error": "", "min_step": ""}
    low = min(points, key=lambda p: p[1])
    first = next(p for p in points if p[1] == low[1])
    return {"steps": str(len(points)), "first_error": repr(points[0][1]),
            "last_error": repr(points[-1][1]), "min_error": repr(low[1]),
            "min_step": str(first[0])}


def record(directory, out, failed, skipped, not_run, shards):
    d = pathlib.Path(directory).resolve()
    jobs = listed_jobs(d)
    all_files = set(jobs)
    for job in jobs:
        s = settings(d, job)
        all_files.update(s["inputs"] + s["outputs"])
    digest = digests(d, sorted(all_files))
    lines = []
    for position, job in enumerate(jobs, 1):
        s = settings(d, job)
        row = dict.fromkeys(FIELDS, "")
        row.update(position=str(position), job=job, mode="train", outcome="ok")
        if job in not_run:
            row.update(outcome="not-run", reason=not_run[job])
            lines.append(row)
            continue
        row.update(samples=str(s["samples"]), directory=str(d), job_xxh3=digest[job],
                   inputs=" ".join(f"{digest[n]}:{n}" for n in s["inputs"]),
                   outputs=" ".join(f"{digest[n]}:{n}" for n in s["outputs"]))
        if job in failed:
            row.update(outcome="failed", reason=failed[job], seconds="0.001")
            lines.append(row)
            continue
        row.update(log_fields(d / s["log"]))
        last = float(row["last_error"]) if row["last_error"] else None
        row["stop"] = "cutoff" if last is not None and last < s["cutoff"] else "limit"
        row["seconds"] = f"{int(row['steps']) * 2e-6 + 0.002:.3f}"
        if job in skipped:
            row["outcome"] = "skipped"
        lines.append(row)
    files = [out] if shards <= 1 else [f"{out}.{k}" for k in range(shards)]
    for k, name in enumerate(files):
        with open(name, "w", encoding="utf-8", newline="") as f:
            f.write("\t".join(FIELDS) + os.linesep)
            for row in lines[k::len(files)]:
                f.write("\t".join(row[n] for n in FIELDS) + os.linesep)


def replicate(directory, count):
    d = pathlib.Path(directory)
    jobs = listed_jobs(d)
    listed = list(jobs)
    i = 0
    while len(listed) < count:
        base = jobs[i % len(jobs)]
        s = settings(d, base)
        stem = f"copy{i:05d}"
        log = f"{stem}-log.txt"
        shutil.copyfile(d / s["log"], d / log)
        text = (d / base).read_text(encoding="utf-8").split()
        text[8:11] = [f"{stem}-w.txt", f"{stem}-rep.txt", log]
        (d / f"{stem}.txt").write_text(" ".join(text) + "\n", encoding="utf-8")
        listed.append(f"{stem}.txt")
        i += 1
    (d / "repeat.txt").write_text(f"{len(listed)}\n" + "".join(n + "\n" for n in listed),
                                  encoding="utf-8")


def pairs(values):
    return dict(v.rsplit("=", 1) for v in values)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("jobs")
    p.add_argument("dir")
    p.add_argument("count", type=int)
    p.add_argument("--names", action="store_true")
    p = sub.add_parser("record")
    p.add_argument("dir")
    p.add_argument("record")
    p.add_argument("--failed", action="append", default=[])
    p.add_argument("--skipped", action="append", default=[])
    p.add_argument("--not-run", action="append", default=[])
    p.add_argument("--shards", type=int, default=1)
    p = sub.add_parser("replicate")
    p.add_argument("dir")
    p.add_argument("count", type=int)
    a = parser.parse_args()
    if a.command == "jobs":
        make_jobs(a.dir, a.count, a.names)
    elif a.command == "record":
        record(a.dir, a.record, pairs(a.failed), set(a.skipped), pairs(a.not_run), a.shards)
    else:
        replicate(a.dir, a.count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
