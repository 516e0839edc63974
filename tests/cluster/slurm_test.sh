#!/usr/bin/env bash
# The Slurm scripts of examples/cluster on a single-node cluster of the
# test's own: a batch dealt out as job arrays gives the files that one
# machine gives; a shard with a failed job shows as a failed task, holds the
# evaluation back, and once mended and run again alone completes the batch
# with the same files, rewriting only its own.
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

step "a failed shard, mended and run again"
work="$scratch/rerun batch"
copy_batch "$work"
spoil_fragile "$work"
find_shard 1 "$work" "$shards" "$fragile_job"
submit "$work" "$scratch/logs-rerun"
wait_for_array "$train"
expect_array "$train" "$(states_of $shards COMPLETED "$shard" FAILED)"
# It failed for the spoilt file, and said so in its task's console texts.
grep -qF "$fragile_file" "$scratch/logs-rerun/tormil-train-${train}_$shard.out" ||
  fail "the failed task's output does not name $fragile_file"
# The evaluation waited for the whole training array, which cannot succeed
# now: Slurm cancels it without starting any task.
wait_for_array "$evaluate"
expect_array "$evaluate" "$(states_of $shards CANCELLED)"
[ -z "$(find "$work" -name 'r-*.txt')" ] || fail "evaluation jobs ran after a failed training shard"

mend_fragile "$work"
age_files "$work"
submit "$work" "$scratch/logs-rerun" --rerun "$shard"
wait_for_array "$train"
expect_array "$train" "$shard COMPLETED"
wait_for_array "$evaluate"
expect_array "$evaluate" "$(states_of $shards COMPLETED)"
expect_reference_files "$work"
# The rerun wrote the files of its own shard's training jobs and, through the
# evaluation after it, every evaluation output; nothing of the other shards.
expected=$(outputs_of 1 "$(dirname "$shard_list")" "$(basename "$shard_list")" 2 "$work" calrep.txt)
actual=$(rewritten_files "$work")
[ "$actual" = "$expected" ] || fail "the rerun of shard $shard rewrote
$(diff <(echo "$expected") <(echo "$actual") | sed -n 's/^[<>]/&/p')
(<: expected, not rewritten; >: rewritten, not expected)"
