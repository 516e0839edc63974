#!/usr/bin/env bash
# examples/cluster/run-parallel with GNU parallel: on this machine, the
# shards of a batch planned once give the files that one machine gives;
# through an ssh login file (a login ":" is this machine, which parallel
# starts without ssh), a shard whose job file was broken when the batch was
# planned makes the run fail before any evaluation, and --resume-failed, once
# the job file is mended, runs only that shard again, which runs the mended
# job, and completes the batch.
#
#   parallel_test.sh PROGRAM SOURCE_DIR
source "$(dirname "$0")/common.sh"

shards=12
threads=2
command -v parallel >/dev/null || fail "GNU parallel is missing (Debian package parallel; see scripts/install-deps)"
require_shards
make_reference

# Runs examples/cluster/run-parallel from the directory LOGS (where its
# joblogs go), with the given parallel options; sets $status.
run_parallel() {
  local work=$1 logs=$2
  shift 2
  mkdir -p "$logs"
  status=0
  (cd "$logs" && TORMIL_SHARDS=$shards TORMIL_DIR=$work TORMIL_THREADS=$threads \
    TORMIL=$program "$recipes/run-parallel" "$@") >"$logs/run.out" 2>&1 || status=$?
}
# "SHARD EXITVAL" for every row of a joblog, in the order the rows were written.
joblog_rows() {
  awk -F'\t' 'NR > 1 { match($9, /--shard [0-9]+\//); print substr($9, RSTART + 8, RLENGTH - 9), $7 }' "$1"
}

step "on this machine"
work="$scratch/local batch"
copy_batch "$work"
check_plan 1 "$work" "$shards"
check_plan 2 "$work" "$shards"
run_parallel "$work" "$scratch/logs-local"
[ "$status" -eq 0 ] || fail "run-parallel ended with status $status: $(tail -n 5 "$scratch/logs-local/run.out")"
expect_reference_files "$work"

step "through an ssh login file, with a broken job file mended and its shard resumed"
work="$scratch/ssh batch"
logs=$scratch/logs-ssh
copy_batch "$work"
mkdir -p "$logs"
echo : >"$logs/logins"
break_mendable "$work"
find_shard 1 "$work" "$shards" "$mendable_job"
run_parallel "$work" "$logs" --sshloginfile logins
# parallel's status counts the failed shards.
[ "$status" -eq 1 ] || fail "run-parallel ended with status $status, not 1, with shard $shard failing"
expected=$(for ((k = 0; k < shards; k++)); do echo "$k $([ "$k" = "$shard" ] && echo 1 || echo 0)"; done)
[ "$(joblog_rows "$logs/tormil-train.joblog" | sort -n)" = "$expected" ] ||
  fail "the training joblog does not show shard $shard alone failing:
$(cat "$logs/tormil-train.joblog")"
grep -qF "$mendable_job" "$logs/run.out" || fail "the failed shard's texts do not name $mendable_job"
[ ! -e "$logs/tormil-evaluate.joblog" ] && [ -z "$(find "$work" -name 'r-*.txt')" ] ||
  fail "the evaluation ran after a failed training shard"

mend_mendable "$work"
age_files "$work"
rows_before=$(joblog_rows "$logs/tormil-train.joblog" | wc -l)
run_parallel "$work" "$logs" --sshloginfile logins --resume-failed
[ "$status" -eq 0 ] || fail "the resumed run ended with status $status: $(tail -n 5 "$logs/run.out")"
[ "$(joblog_rows "$logs/tormil-train.joblog" | tail -n +$((rows_before + 1)))" = "$shard 0" ] ||
  fail "resuming did not run shard $shard alone again:
$(cat "$logs/tormil-train.joblog")"
expect_reference_files "$work"
# The mended job and those after it in its shard (its record shows the ones
# before as done), and every evaluation job.
expected=$(outputs_of 1 "$work" "$shard_list@$mendable_job" 2 "$work" calrep.txt)
actual=$(rewritten_files "$work")
[ "$actual" = "$expected" ] || fail "resuming shard $shard rewrote
$(diff <(echo "$expected") <(echo "$actual") | sed -n 's/^[<>]/&/p')
(<: expected, not rewritten; >: rewritten, not expected)"
