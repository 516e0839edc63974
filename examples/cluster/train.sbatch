#!/bin/bash
# Slurm batch script: one task of a job array trains one shard of a tormil
# batch. Array task K runs
#
#   tormil --mode 1 --shard K/N -C DIR --threads T --resume RECORD
#
# where RECORD is tormil-train-K.tsv in the directory sbatch was started in: the
# shard's record of its jobs (docs/file-formats.md), one file per shard, so
# that a task that is requeued (--requeue: a node failure, preemption) or run
# again redoes only the jobs that did not finish. The shard runs its part of
# the plan that --split N wrote into DIR (examples/cluster/submit makes it
# before it submits anything); without that plan it runs nothing and exits 2.
#
# and ends with the program's exit status, so a shard with a failed job shows
# as FAILED in Slurm and the others as COMPLETED. A shard's jobs share no file
# with another shard's, so any task can run on any node, in any order, and
# running task K again (sbatch --array=K ...) redoes what shard K did not
# finish.
#
# Parameters, taken from the environment (sbatch hands the submitter's
# environment to the task; examples/cluster/submit sets them for you):
#   TORMIL_SHARDS   N, the number of shards; required, because the array
#                   index alone cannot tell it (least of all when one index
#                   is run again)
#   TORMIL_DIR      the working directory, the same path on every node
#                   (a shared file system); required
#   TORMIL_THREADS  T, threads per task for --threads; default: the task's
#                   --cpus-per-task, else 1. Ask Slurm for as many CPUs
#                   (sbatch --cpus-per-task=T).
#   TORMIL          the program; default: tormil on PATH
#
# By hand, for N shards of T threads each, once the batch is planned
# (tormil --mode 1 --split N -C DIR):
#   export TORMIL_SHARDS=N TORMIL_DIR=/shared/run TORMIL_THREADS=T
#   sbatch --array=0-$((N-1)) --cpus-per-task=T train.sbatch
# and shard K again, once the cause of its failure is mended:
#   sbatch --array=K --cpus-per-task=T train.sbatch
#
# The task's console texts go to tormil-train-JOB_TASK.out in the directory
# sbatch was started in.
#SBATCH --job-name=tormil-train
#SBATCH --output=tormil-train-%A_%a.out
#SBATCH --ntasks=1
#SBATCH --requeue
set -u
mode=1

usage_error() {
  echo "tormil-train: $1" >&2
  exit 2
}
[ -n "${SLURM_ARRAY_TASK_ID:-}" ] || usage_error "not a task of a job array: submit it with sbatch --array=0-LAST (LAST = TORMIL_SHARDS - 1)"
case "${TORMIL_SHARDS:-}" in
  '' | *[!0-9]* | 0) usage_error "TORMIL_SHARDS must be the number of shards (a positive integer)" ;;
esac
[ -n "${TORMIL_DIR:-}" ] || usage_error "TORMIL_DIR must name the working directory"
threads=${TORMIL_THREADS:-${SLURM_CPUS_PER_TASK:-1}}
# Leave the computing of the shard to the program: it writes its own message
# and exits 2 for a K outside 0..N-1.
record=${SLURM_SUBMIT_DIR:-.}/tormil-train-$SLURM_ARRAY_TASK_ID.tsv
exec "${TORMIL:-tormil}" --mode "$mode" --shard "$SLURM_ARRAY_TASK_ID/$TORMIL_SHARDS" \
  -C "$TORMIL_DIR" --threads "$threads" --resume "$record"
