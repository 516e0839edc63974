#!/usr/bin/env bash
# The Slurm scripts of examples/cluster on a single-node cluster of the
# test's own: a batch planned once and dealt out as job arrays gives the
# files that one machine gives; a shard whose job file was broken when the
# batch was planned shows as a failed task, holds the evaluation back, and
# once the job file is mended and the shard run again alone (submit --rerun)
# runs the mended job and completes the batch with the same files,
# rewriting only what its record did not show as done. A task given
# --cpus-per-task processors, bound to them, uses that many threads.
#
#   slurm_test.sh PROGRAM SOURCE_DIR
source "$(dirname "$0")/common.sh"
source "$here/slurm.sh"

shards=6
threads=2
require_shards
make_reference
slurm_start

# Submits with examples/cluster/submit from a directory of its own (where the
# tasks' console texts go), and sets $train and $evaluate to the job ids.
submit() {
  local work=$1 logs=$2 ids
  shift 2
  mkdir -p "$logs"
  ids=$(cd "$logs" && TORMIL_SHARDS=$shards TORMIL_DIR=$work TORMIL_THREADS=$threads \
    TORMIL=$program "$recipes/submit" "$@") || fail "submit ended with status $?"
  train=$(sed -n 's/^train=//p' <<<"$ids")
  evaluate=$(sed -n 's/^evaluate=//p' <<<"$ids")
  [ -n "$train" ] && [ -n "$evaluate" ] || fail "submit printed no job ids: $ids"
}

step "every shard succeeds"
work="$scratch/whole batch"
copy_batch "$work"
check_plan 1 "$work" "$shards"
check_plan 2 "$work" "$shards"
submit "$work" "$scratch/logs-whole"
wait_for_array "$train"
expect_array "$train" "$(states_of $shards COMPLETED)"
wait_for_array "$evaluate"
expect_array "$evaluate" "$(states_of $shards COMPLETED)"
# Each task asked Slurm for the processors of its threads.
[ "$(squeue -h -r --states=all -j "$train" -o %C | sort -u)" = "$threads" ] ||
  fail "the training tasks did not get $threads processors each"
expect_reference_files "$work"

step "a job file broken when the batch was planned, mended, and its shard run again"
work="$scratch/rerun batch"
copy_batch "$work"
break_mendable "$work"
find_shard 1 "$work" "$shards" "$mendable_job"
submit "$work" "$scratch/logs-rerun"
wait_for_array "$train"
expect_array "$train" "$(states_of $shards COMPLETED "$shard" FAILED)"
# It failed for the broken job file, and said so in its task's console texts.
grep -qF "$mendable_job" "$scratch/logs-rerun/tormil-train-${train}_$shard.out" ||
  fail "the failed task's output does not name $mendable_job"
# The evaluation waited for the whole training array, which cannot succeed
# now: Slurm cancels it without starting any task.
wait_for_array "$evaluate"
expect_array "$evaluate" "$(states_of $shards CANCELLED)"
[ -z "$(find "$work" -name 'r-*.txt')" ] || fail "evaluation jobs ran after a failed training shard"

mend_mendable "$work"
age_files "$work"
submit "$work" "$scratch/logs-rerun" --rerun "$shard"
wait_for_array "$train"
expect_array "$train" "$shard COMPLETED"
wait_for_array "$evaluate"
expect_array "$evaluate" "$(states_of $shards COMPLETED)"
expect_reference_files "$work"
# The rerun ran the mended job and the jobs after it in its shard (those
# before it are in its record, unchanged) and, through the evaluation after
# it, every evaluation job; nothing of the other shards.
expected=$(outputs_of 1 "$work" "$shard_list@$mendable_job" 2 "$work" calrep.txt)
actual=$(rewritten_files "$work")
[ "$actual" = "$expected" ] || fail "the rerun of shard $shard rewrote
$(diff <(echo "$expected") <(echo "$actual") | sed -n 's/^[<>]/&/p')
(<: expected, not rewritten; >: rewritten, not expected)"

step "a task's threads follow the processors Slurm binds it to"
for cpus in 1 3; do
  out=$scratch/logs-affinity-$cpus.out
  sbatch --wait --quiet --cpus-per-task="$cpus" --output="$out" \
    --wrap "$(printf '%q ' "$program" --version)" >/dev/null ||
    fail "the --version task with $cpus processors failed: $(cat "$out" 2>/dev/null)"
  grep -qx "processors this process may use: $cpus (the default of --threads)" "$out" ||
    fail "a task bound to $cpus processors reports: $(grep processors "$out")"
done
echo "tasks bound to 1 and 3 processors use 1 and 3 threads by default"
