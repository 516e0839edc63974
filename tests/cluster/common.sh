# Sourced by the cluster tests, after their arguments PROGRAM SOURCE_DIR:
# a scratch directory removed at the end (with whatever the test registered
# to stop first), the batch and its one-machine run, the comparison of a
# directory with that run, and the plan of a batch's shards.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 PROGRAM SOURCE_DIR" >&2; exit 2; }
program=$1
source_dir=$(cd "$2" && pwd)
recipes=$source_dir/examples/cluster
here=$source_dir/tests/cluster

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() {
  echo "== $*"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tormil-cluster.XXXXXX")
# Commands run at the end, last registered first: also when a check fails or
# the test is interrupted. TORMIL_KEEP_SCRATCH=1 keeps the directory, to look
# into.
at_exit=()
finish() {
  local status=$? i
  trap - EXIT INT TERM
  for ((i = ${#at_exit[@]} - 1; i >= 0; i--)); do
    eval "${at_exit[i]}" || true
  done
  if [ -n "${TORMIL_KEEP_SCRATCH:-}" ]; then
    echo "scratch directory kept: $scratch" >&2
  else
    rm -rf "$scratch"
  fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A build of the program from before the plan file (no --resume) has
# nothing for these tests to run: they are skipped then, with a word. One
# whose usage lists it must plan and run a shard of an empty batch.
require_shards() {
  local status=0
  # grep reads it all (no -q): a reader that stops early would stop the
  # program with SIGPIPE, which pipefail counts as a failure.
  if ! "$program" --help 2>/dev/null | grep -- '--resume' >/dev/null; then
    echo "SKIP: $program does not run planned shards: its --help lists no --resume"
    exit 77
  fi
  mkdir "$scratch/probe"
  echo 0 >"$scratch/probe/repeat.txt"
  { "$program" --mode 1 --split 1 -C "$scratch/probe" &&
    "$program" --mode 1 --shard 0/1 -C "$scratch/probe"; } >"$scratch/probe.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "a shard of an empty directory ended with status $status: $(cat "$scratch/probe.out")"
  rm -rf "$scratch/probe" "$scratch/probe.out"
}

# The batch in $scratch/batch, and in $scratch/reference what one machine
# makes of it: mode 1, then mode 2, each over its whole list.
make_reference() {
  mkdir "$scratch/batch"
  python3 "$here/batch.py" make "$scratch/batch"
  cp -a "$scratch/batch" "$scratch/reference"
  "$program" --mode 1 -C "$scratch/reference" >"$scratch/reference-1.out" 2>&1 ||
    fail "one-machine training ended with status $?: $(tail -n 3 "$scratch/reference-1.out")"
  "$program" --mode 2 -C "$scratch/reference" >"$scratch/reference-2.out" 2>&1 ||
    fail "one-machine evaluation ended with status $?: $(tail -n 3 "$scratch/reference-2.out")"
  # Every job wrote its files, so the comparisons below compare something.
  local mode list name
  for mode in 1 2; do
    list=$([ "$mode" = 1 ] && echo repeat.txt || echo calrep.txt)
    while read -r name; do
      [ -s "$scratch/reference/$name" ] || fail "the one-machine run did not write $name"
    done < <(python3 "$here/batch.py" outputs "$scratch/reference" "$mode" "$list")
  done
}

# A fresh copy of the batch, not yet run.
copy_batch() {
  cp -a "$scratch/batch" "$1"
}

# Every file of DIR, and no other, has the bytes of the one-machine run's
# (the shard lists and the plan that --split wrote beside the list files
# aside).
expect_reference_files() {
  local dir=$1 differences
  if ! differences=$(diff -r -q -x '*.shard-*' "$scratch/reference" "$dir" 2>&1); then
    fail "$dir differs from the one-machine run:
$differences"
  fi
}

# The program's plan of N shards for the MODE batch (1 or 2) in DIR: --split,
# in a copy of DIR (so that the shard lists stay out of the directories
# compared), whose lists must hold every job once, and the jobs joined
# through files together, in list order. Sets $plan, the copy.
check_plan() {
  local mode=$1 dir=$2 n=$3
  plan=$scratch/plan-$mode-$n-$(basename "$dir" | tr -c 'A-Za-z0-9\n' _)
  rm -rf "$plan"
  cp -a "$dir" "$plan"
  "$program" --mode "$mode" --split "$n" -C "$plan" >"$plan.out" 2>&1 ||
    fail "--split $n ended with status $?: $(cat "$plan.out")"
  python3 "$here/batch.py" check-plan "$plan" "$mode" "$n" || fail "the plan of --split $n"
}

# The shard of that plan that holds JOB: sets $shard and $shard_list (the
# copy's list file of that shard).
find_shard() {
  local mode=$1 dir=$2 n=$3 job=$4 where
  check_plan "$mode" "$dir" "$n"
  where=$(python3 "$here/batch.py" shard-of "$plan" "$mode" "$n" "$job") || fail "the plan of --split $n"
  shard=${where%% *}
  shard_list=$plan/${where#* }
  echo "$job is in shard $shard of $n ($(basename "$shard_list"))"
}

# Breaks the job file of the batch's mendable job in DIR (a setting that is
# not a number: the plan made now takes it as unread, of no cost and joined
# to nothing), and mends it again.
break_mendable() {
  mendable_job=$(python3 "$here/batch.py" mendable)
  printf 'broken\n' >"$1/$mendable_job"
}
mend_mendable() {
  cp "$scratch/batch/$mendable_job" "$1/$mendable_job"
}

# Dates every file of DIR back, so that what a rerun writes shows by its date.
age_files() {
  find "$1" -type f -exec touch -d '2001-01-01 00:00:00' {} +
}
# The files of DIR written since age_files, one a line, sorted (the shard
# lists and plans aside).
rewritten_files() {
  find "$1" -type f -newermt '2001-01-02' ! -name '*.shard-*' -printf '%P\n' | LC_ALL=C sort
}
# The files that the jobs of list file LIST (in DIR, mode MODE) write, sorted;
# several lists may follow, as MODE DIR LIST triples. A list given as
# LIST@JOB stands for its jobs from JOB on; an absolute LIST is read where it
# is, its job files in DIR.
outputs_of() {
  while [ $# -ge 3 ]; do
    case "$3" in
      *@*) python3 "$here/batch.py" outputs-from "$2" "$1" "${3%@*}" "${3#*@}" ;;
      *) python3 "$here/batch.py" outputs "$2" "$1" "$3" ;;
    esac
    shift 3
  done | LC_ALL=C sort -u
}
