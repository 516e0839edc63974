# Sourced by the Slurm test, after common.sh: a single-node Slurm cluster of
# its own, started from the installed packages in the foreground (no service
# manager), with its configuration, key, state and logs in a directory of the
# scratch directory; stopped by the daemons' process ids at the end.
#
#   slurm_start                 start munged, slurmctld and slurmd; wait until
#                               the node takes jobs
#   array_states JOB            "TASK STATE" for every task of array JOB
#   wait_for_array JOB          wait until every task of JOB has ended
#   expect_array JOB EXPECTED   the tasks' states are EXPECTED ("0 COMPLETED
#                               1 FAILED ...", task by task)

# Whatever Slurm settings the caller's environment holds (the test may itself
# run inside a Slurm job) would steer the commands below to another cluster or
# add options to sbatch: only SLURM_CONF, set below, counts.
while read -r name; do
  unset "$name"
done < <(compgen -e | grep -E '^(SLURM_|SBATCH_|SQUEUE_|SCONTROL_|SINFO_|SCANCEL_)' || true)

slurm_dir=$scratch/slurm
slurm_pids=()
slurm_bound=60  # seconds for the cluster to come up, and for an array to end

# Two ports that no one listens on now: both held at once while the system
# picks them, so that they differ.
free_ports() {
  python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in held))'
}

slurm_logs() {
  local log
  for log in "$slurm_dir"/log/*; do
    echo "--- $log" >&2
    tail -n 20 "$log" >&2
  done
}

# Waits (at most $slurm_bound seconds) until the command succeeds.
await() {
  local what=$1 deadline=$((SECONDS + slurm_bound))
  shift
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then
      slurm_logs
      fail "$what: not within $slurm_bound s"
    fi
    sleep 0.2
  done
}

slurm_start() {
  local node user node_line daemon controller_port node_port
  for daemon in munged munge unmunge slurmctld slurmd sbatch squeue scontrol scancel sinfo; do
    command -v "$daemon" >/dev/null ||
      fail "$daemon is missing (Debian packages munge, slurmctld, slurmd, slurm-client; see scripts/install-deps)"
  done
  read -r controller_port node_port < <(free_ports)
  node=$(hostname -s)
  user=$(id -un)
  # munged insists that no one else can write where its key and socket are,
  # and that everyone can reach its socket.
  mkdir -p "$slurm_dir"/{key,socket,state,spool,log}
  chmod 755 "$scratch" "$slurm_dir" "$slurm_dir/socket"
  chmod 700 "$slurm_dir/key"
  mungekey --create --keyfile="$slurm_dir/key/munge.key" 2>/dev/null ||
    { head -c 1024 /dev/urandom >"$slurm_dir/key/munge.key" && chmod 400 "$slurm_dir/key/munge.key"; }
  # The node as slurmd sees it: its real processors and memory.
  # Read whole, then cut: head leaving early could break slurmd's pipe.
  node_line=$(slurmd -C)
  node_line=${node_line%%$'\n'*}
  case "$node_line" in
    "NodeName=$node "*) ;;
    *) fail "slurmd -C did not describe this node: $node_line" ;;
  esac
  export SLURM_CONF=$slurm_dir/slurm.conf
  cat >"$SLURM_CONF" <<EOF
ClusterName=tormiltest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$slurm_dir/socket/munge.socket
StateSaveLocation=$slurm_dir/state
SlurmdSpoolDir=$slurm_dir/spool
SlurmctldPidFile=$slurm_dir/slurmctld.pid
SlurmdPidFile=$slurm_dir/slurmd.pid
SlurmctldLogFile=$slurm_dir/log/slurmctld.log
SlurmdLogFile=$slurm_dir/log/slurmd.log
# No cgroups and no service manager here: processes are tracked by their
# parents. Tasks are bound to the processors they were given (the affinity
# mask), which the program's default thread count follows.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MailProg=/bin/true
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
# Without a database the job records live only in slurmctld: keep them for
# the whole test, so that squeue still shows how every task ended.
MinJobAge=3600
$node_line NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF

  munged --foreground --key-file="$slurm_dir/key/munge.key" \
    --socket="$slurm_dir/socket/munge.socket" --pid-file="$slurm_dir/munged.pid" \
    --seed-file="$slurm_dir/key/munged.seed" --log-file="$slurm_dir/log/munged.log" \
    </dev/null >"$slurm_dir/log/munged.out" 2>&1 &
  slurm_pids+=($!)
  at_exit+=(slurm_stop)
  await "munged answering on its socket" \
    bash -c 'munge -S "$1" -n | unmunge -S "$1"' _ "$slurm_dir/socket/munge.socket"

  slurmctld -D -f "$SLURM_CONF" </dev/null >"$slurm_dir/log/slurmctld.out" 2>&1 &
  slurm_pids+=($!)
  slurmd -D -f "$SLURM_CONF" -N "$node" </dev/null >"$slurm_dir/log/slurmd.out" 2>&1 &
  slurm_pids+=($!)
  await "slurmctld answering" bash -c 'scontrol ping | grep -q "is UP"'
  await "node $node taking jobs" bash -c '[ "$(sinfo -h -n "$1" -o %t)" = idle ]' _ "$node"
  echo "Slurm is up: node $node ($node_line), daemons ${slurm_pids[*]}"
}

# Cancels whatever the test left queued or running, waits for the job steps'
# processes to end (each holds a socket in the spool directory until it has
# reported to slurmd), then stops the daemons by their process ids, slurmd
# first; one that has not ended after a few seconds is killed.
slurm_stop() {
  local pid i jobs=()
  if [ ${#slurm_pids[@]} -eq 3 ]; then
    mapfile -t jobs < <(squeue -h -t PD,R,CG -o %A 2>/dev/null | sort -u)
    [ ${#jobs[@]} -eq 0 ] || scancel "${jobs[@]}" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      [ -z "$(find "$slurm_dir/spool" -type s 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  for ((i = ${#slurm_pids[@]} - 1; i >= 0; i--)); do
    pid=${slurm_pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  slurm_pids=()
}

array_states() {
  squeue -h -r --states=all -j "$1" -o '%K %T' | sort -n
}

wait_for_array() {
  local job=$1 deadline=$((SECONDS + slurm_bound)) states
  while :; do
    states=$(array_states "$job")
    if [ -n "$states" ] &&
       ! grep -qvE ' (COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL|OUT_OF_MEMORY|BOOT_FAIL|DEADLINE|PREEMPTED)$' <<<"$states"; then
      return 0
    fi
    if [ $SECONDS -ge $deadline ]; then
      slurm_logs
      fail "job $job has not ended within $slurm_bound s:
$states"
    fi
    sleep 0.5
  done
}

# EXPECTED lists "TASK STATE" pairs, every task of the array, in task order.
expect_array() {
  local job=$1 expected=$2 states
  states=$(array_states "$job" | paste -sd' ')
  [ "$states" = "$expected" ] || fail "job $job: tasks ended as
  $states
expected
  $expected"
  echo "job $job: $states"
}

# "0 STATE 1 STATE ..." for tasks 0 to N-1; the given task gets another state.
states_of() {
  local n=$1 state=$2 odd_task=${3:-} odd_state=${4:-} k out=()
  for ((k = 0; k < n; k++)); do
    if [ "$k" = "$odd_task" ]; then out+=("$k" "$odd_state"); else out+=("$k" "$state"); fi
  done
  echo "${out[*]}"
}
