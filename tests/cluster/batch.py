#!/usr/bin/env python3
"""The batch that the cluster tests deal out, and what they need to know of it.

  batch.py make DIR            write the batch into DIR (which must be empty)
  batch.py outputs DIR MODE LIST
                               print, one a line, the files that the jobs of
                               the list file LIST (mode 1 or 2) write
  batch.py fragile             print the training job that the tests make
                               fail, and the teacher file they spoil for it
  batch.py mendable            print the training job whose job file the tests
                               break before planning and mend afterwards: one
                               joined to no other job, so that its shard's
                               rerun may run it
  batch.py outputs-from DIR MODE LIST JOB
                               print the files that the jobs of LIST write,
                               from JOB on
  batch.py check-plan DIR MODE N
                               check the N shard lists that --split wrote
                               into DIR for the batch of MODE
  batch.py shard-of DIR MODE N JOB
                               check them, and print the index and the file
                               name of the one with JOB

The batch: 44 training jobs of tiny networks over a few small data sets, and
an evaluation job for nearly every one of them. Jobs are joined through files
the way real batches are:
  - training jobs that learn from the weights an earlier job wrote (as teacher
    inputs or as teacher outputs), among them a chain of three;
  - two jobs that write the same learning-status log, and two that write the
    same weights file, with a job between them that learns from the first
    version and an evaluation that reads the last;
  - in the evaluation batch, a job whose input data is an earlier job's
    result file, and two jobs that write the same model report.
The partners stand far apart in the lists, so that dealing out consecutive
runs of jobs would separate them. Every job has settings of its own (step
limit, hidden units, rate), so files that end up under the wrong name differ.
"""

import math
import os
import sys

TRAINING_JOBS = 44

# name: (samples, input units, output units, inputs, targets)
DATA = {
    "xor": (4, 2, 1, [[0, 0], [0, 1], [1, 0], [1, 1]], [[0], [1], [1], [0]]),
    "and": (4, 2, 1, [[0, 0], [0, 1], [1, 0], [1, 1]], [[0], [0], [0], [1]]),
    "par3": (8, 3, 1,
             [[a, b, c] for a in (0, 1) for b in (0, 1) for c in (0, 1)],
             [[(a + b + c) % 2] for a in (0, 1) for b in (0, 1) for c in (0, 1)]),
    "wave": (12, 1, 1,
             [[round(i / 11, 4)] for i in range(12)],
             [[round(0.5 + 0.4 * math.sin(2 * math.pi * i / 11), 4)] for i in range(12)]),
    "half": (6, 2, 2,
             [[0.1, 0.9], [0.2, 0.7], [0.4, 0.4], [0.6, 0.3], [0.8, 0.2], [0.9, 0.05]],
             [[0.9, 0.1], [0.8, 0.3], [0.5, 0.5], [0.3, 0.6], [0.2, 0.8], [0.1, 0.95]]),
}
SHAPE_CYCLE = ["xor", "par3", "wave", "and", "half"]

# Training job B learns from the weights file of job A: B -> (A, which teacher file).
LEARNS_FROM = {20: (3, "inputs"), 33: (9, "inputs"), 15: (14, "targets"), 40: (15, "inputs")}
# Both write this log.
SHARED_LOG = ("shared-log.txt", (7, 29))
# Both write this weights file; LEARNS_FROM_SHARED learns from the first
# version, and the evaluation of the second writer reads the last.
SHARED_WEIGHTS = ("shared-weights.txt", (18, 35))
LEARNS_FROM_SHARED = 25
# The job the tests make fail: the head of a chain, with a teacher file of its own.
FRAGILE = 3
# The job whose job file the tests break and mend: joined to no other.
MENDABLE = 11
# Evaluation jobs: CHAINED_EVALUATION reads the result file of the evaluation
# of job RESULT_SOURCE; SHARED_MODEL's two jobs write one model report.
RESULT_SOURCE = 5
SHARED_MODEL = ("shared-model.txt", (10, 31))


def text(rows):
    return "".join(" ".join(repr(v) if isinstance(v, float) else str(v) for v in row) + "\n"
                   for row in rows)


def weight_count(inputs, hidden, outputs):
    return hidden * inputs + outputs * hidden + hidden + outputs


def training_jobs():
    """Each job's settings as a dict, in list order."""
    jobs = []
    for i in range(TRAINING_JOBS):
        data = SHAPE_CYCLE[i % len(SHAPE_CYCLE)]
        samples, inputs, outputs, _, _ = DATA[data]
        job = {
            "name": "t-%02d.txt" % i,
            "steps": 200 + 37 * i,
            "samples": samples, "inputs": inputs, "hidden": 2 + i % 4, "outputs": outputs,
            "teacher_inputs": data + "-inputs.txt", "teacher_targets": data + "-targets.txt",
            "weights": "w-%02d.txt" % i, "report": "report-%02d.txt" % i, "log": "log-%02d.txt" % i,
            "rate": 0.3 + 0.01 * (i % 7),
        }
        if i == FRAGILE:
            job["teacher_inputs"] = "t-%02d-inputs.txt" % i
        jobs.append(job)

    def learn_from(job, weights_file, which):
        # Four samples of two inputs and one output; the weights file
        # gives the values of one teacher file, the xor data the other.
        job.update(samples=4, inputs=2, outputs=1,
                   teacher_inputs="xor-inputs.txt", teacher_targets="xor-targets.txt")
        job["teacher_" + which] = weights_file

    for b, (a, which) in LEARNS_FROM.items():
        assert a < b
        learn_from(jobs[b], jobs[a]["weights"], which)
    log, writers = SHARED_LOG
    for i in writers:
        jobs[i]["log"] = log
    weights, writers = SHARED_WEIGHTS
    for i in writers:
        jobs[i]["weights"] = weights
    assert writers[0] < LEARNS_FROM_SHARED < writers[1]
    learn_from(jobs[LEARNS_FROM_SHARED], weights, "inputs")
    # Every weights file read as teacher data holds as many values as its reader needs.
    by_weights = {j["weights"]: j for j in jobs}
    for j in jobs:
        for which, per_sample in (("inputs", j["inputs"]), ("targets", j["outputs"])):
            source = by_weights.get(j["teacher_" + which])
            if source:
                have = weight_count(source["inputs"], source["hidden"], source["outputs"])
                assert have >= j["samples"] * per_sample, (j["name"], source["name"])
    return jobs


def evaluation_jobs(training):
    jobs = []
    shared_weights, (first, last) = SHARED_WEIGHTS
    for i, t in enumerate(training):
        if i == first:
            continue  # its weights are overwritten by the second writer
        jobs.append({
            "name": "e-%02d.txt" % i,
            "samples": t["samples"], "inputs": t["inputs"], "hidden": t["hidden"],
            "outputs": t["outputs"],
            "data": t["teacher_inputs"], "weights": t["weights"],
            "result": "r-%02d.txt" % i, "report": "m-%02d.txt" % i,
        })
    model, writers = SHARED_MODEL
    for i in writers:
        next(j for j in jobs if j["name"] == "e-%02d.txt" % i)["report"] = model
    # Two samples of the source network's inputs, read from its result file;
    # placed last in the list, far from the job that writes it.
    source = training[RESULT_SOURCE]
    assert source["inputs"] == 2 and source["samples"] * source["outputs"] >= 4
    jobs.append({
        "name": "e-chained.txt",
        "samples": 2, "inputs": 2, "hidden": source["hidden"], "outputs": source["outputs"],
        "data": "r-%02d.txt" % RESULT_SOURCE, "weights": source["weights"],
        "result": "r-chained.txt", "report": "m-chained.txt",
    })
    return jobs


def write(path, content):
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(content)


def make(directory):
    if os.listdir(directory):
        sys.exit("batch.py: %s is not empty" % directory)
    for name, (_, _, _, inputs, targets) in DATA.items():
        write(os.path.join(directory, name + "-inputs.txt"), text(inputs))
        write(os.path.join(directory, name + "-targets.txt"), text(targets))
    training = training_jobs()
    fragile = training[FRAGILE]
    write(os.path.join(directory, fragile["teacher_inputs"]),
          text(DATA[SHAPE_CYCLE[FRAGILE % len(SHAPE_CYCLE)]][3]))
    for j in training:
        write(os.path.join(directory, j["name"]),
              "%d 0.0001\n%d %d %d %d\n%s %s\n%s %s %s\n1.0 0.9 0.9 %s 0.4\n" % (
                  j["steps"], j["samples"], j["inputs"], j["hidden"], j["outputs"],
                  j["teacher_inputs"], j["teacher_targets"],
                  j["weights"], j["report"], j["log"], repr(round(j["rate"], 2))))
    evaluation = evaluation_jobs(training)
    for j in evaluation:
        write(os.path.join(directory, j["name"]),
              "%d %d %d %d\n%s %s %s %s\n1.0\n" % (
                  j["samples"], j["inputs"], j["hidden"], j["outputs"],
                  j["data"], j["weights"], j["result"], j["report"]))
    for list_name, jobs in (("repeat.txt", training), ("calrep.txt", evaluation)):
        write(os.path.join(directory, list_name),
              "%d\n" % len(jobs) + "".join(j["name"] + "\n" for j in jobs))


def tokens(path):
    with open(path, "rb") as f:
        return [t.decode("latin-1") for t in f.read().split()]


def outputs(directory, mode, list_file, start=None):
    listed = tokens(os.path.join(directory, list_file))
    names = listed[1:1 + int(listed[0])] if listed else []
    if start is not None:
        names = names[names.index(start):]
    written = set()
    for name in names:
        settings = tokens(os.path.join(directory, name))
        written.update(settings[8:11] if mode == "1" else settings[6:8])
    return sorted(written)


def joined_groups(mode):
    """The jobs of the MODE batch that share files, and so must share a shard."""
    if mode == "1":
        groups = [{a, b} for b, (a, _) in LEARNS_FROM.items()]
        groups += [set(SHARED_LOG[1]), set(SHARED_WEIGHTS[1]) | {LEARNS_FROM_SHARED}]
        names = {i: "t-%02d.txt" % i for i in range(TRAINING_JOBS)}
    else:
        groups = [{RESULT_SOURCE, "chained"}, set(SHARED_MODEL[1])]
        names = {i: "e-%02d.txt" % i for i in range(TRAINING_JOBS)}
        names["chained"] = "e-chained.txt"
    # Chains that share a job are one group.
    merged = []
    for g in groups:
        for m in [m for m in merged if m & g]:
            merged.remove(m)
            g = g | m
        merged.append(g)
    return [{names[i] for i in g} for g in merged]


def listed(path):
    names = tokens(path)
    return names[1:1 + int(names[0])] if names else []


def shard_of(directory, mode, n, job):
    """Checks the plan that --split wrote: N lists, named by the list file's
    stem and zero-padded indices, and the plan file beside them; the lists hold every job of the whole list once,
    with jobs joined through files in one list, in the whole list's order."""
    stem = "repeat" if mode == "1" else "calrep"
    width = len(str(n))
    lists = ["%s.shard-%0*d-of-%0*d.txt" % (stem, width, k, width, n) for k in range(n)]
    present = sorted(f for f in os.listdir(directory) if f.startswith(stem + ".shard-"))
    wanted = sorted(lists + [stem + ".shard-plan.txt"])
    if present != wanted:
        sys.exit("batch.py: --split %d wrote %s, not %s" % (n, present, wanted))
    whole = listed(os.path.join(directory, stem + ".txt"))
    shards = [listed(os.path.join(directory, f)) for f in lists]
    if sorted(sum(shards, [])) != sorted(whole):
        sys.exit("batch.py: the shard lists do not hold the jobs of %s.txt once each" % stem)
    where = {name: k for k, names in enumerate(shards) for name in names}
    for group in joined_groups(mode):
        if len({where[name] for name in group}) != 1:
            sys.exit("batch.py: jobs joined through files are dealt to different shards: %s"
                     % ", ".join("%s in %d" % (name, where[name]) for name in sorted(group)))
        names = [name for name in shards[where[next(iter(group))]] if name in group]
        if names != sorted(names, key=whole.index):
            sys.exit("batch.py: %s runs %s out of the order of %s.txt"
                     % (lists[where[names[0]]], ", ".join(names), stem))
    return (where[job], lists[where[job]]) if job else None


def main(argv):
    if len(argv) == 3 and argv[1] == "make":
        make(argv[2])
    elif len(argv) == 5 and argv[1] == "outputs" and argv[3] in ("1", "2"):
        print("\n".join(outputs(argv[2], argv[3], argv[4])))
    elif len(argv) == 5 and argv[1] == "check-plan" and argv[3] in ("1", "2"):
        shard_of(argv[2], argv[3], int(argv[4]), None)
    elif len(argv) == 6 and argv[1] == "shard-of" and argv[3] in ("1", "2"):
        print(*shard_of(argv[2], argv[3], int(argv[4]), argv[5]))
    elif len(argv) == 6 and argv[1] == "outputs-from" and argv[3] in ("1", "2"):
        print("\n".join(outputs(argv[2], argv[3], argv[4], argv[5])))
    elif len(argv) == 2 and argv[1] == "mendable":
        print(training_jobs()[MENDABLE]["name"])
    elif len(argv) == 2 and argv[1] == "fragile":
        job = training_jobs()[FRAGILE]
        print(job["name"], job["teacher_inputs"])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
