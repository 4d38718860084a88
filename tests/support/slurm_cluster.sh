#!/usr/bin/env bash
# A throwaway one-node Slurm cluster for the test suite, with its own munged.
#   slurm_cluster.sh start DIR   DIR is a new empty folder: write the keys and slurm.conf there,
#                                start munged, slurmctld and slurmd on free ports of 127.0.0.1,
#                                wait until the node is idle and write DIR/env for the clients
#   slurm_cluster.sh stop DIR    stop those daemons and the job steps they started, remove DIR
# Clients: `. DIR/env` and then sbatch, squeue, scontrol... talk to this cluster only.
# Every daemon runs as the user who starts the cluster (root in CI); nothing outside DIR is used.
set -euo pipefail

command=${1:-}
dir=${2:-}
usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
if [ -z "$command" ] || [ -z "$dir" ]; then usage; fi

node=zekta1
daemons=(slurmd slurmctld munged)  # the order they are stopped in
start_limit=${SLURM_CLUSTER_START_SECONDS:-90}

fail() { echo "slurm_cluster.sh: $*" >&2; exit 1; }

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
  command -v ss > /dev/null && ss -Htan "sport = :$1" 2>/dev/null | grep -q . && return 0
  return 1
}

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 30000))
    port_in_use "$p" || { echo "$p"; return; }
  done
}

# daemon_pid NAME: the pid of this cluster's NAME (munged, slurmctld, slurmd), found by what it
# is: a process of that name whose command line names a file of DIR.
daemon_pid() {
  local name=$1 p arg
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "$name" ] || continue
    while IFS= read -r -d '' arg; do
      arg=${arg#--*=}
      if [[ $arg == "$dir/"* ]]; then echo "$p"; return 0; fi
    done 2>/dev/null < "/proc/$p/cmdline" || true
  done
  return 1
}

# gone PID: the process has ended (a zombie waiting for its parent counts as ended).
gone() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  [ "${stat%% *}" = Z ]
}

# stop_pid PID [SIGNAL]: SIGNAL (TERM), wait up to 15 s until it is gone, then KILL.
stop_pid() {
  local pid=$1 i
  kill -"${2:-TERM}" "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 150; i++)); do
    gone "$pid" && return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    gone "$pid" && return 0
    sleep 0.1
  done
}

# ours_stepd PID: the slurmstepd PID belongs to this cluster. It overwrites its environment with
# its title, but works in a folder of DIR and keeps files of DIR open.
ours_stepd() {
  local f t
  for f in "/proc/$1/cwd" "/proc/$1"/fd/*; do
    t=$(readlink "$f" 2>/dev/null) || continue
    if [ "$t" = "$dir" ] || [[ $t == "$dir/"* ]]; then return 0; fi
  done
  return 1
}

# step_processes: the slurmstepd processes of this cluster, the jobs' processes (SLURM_JOB_ID and
# this SLURM_CONF in their environment, even when they left their parent) and every process
# under them.
step_processes() {
  local p e
  local -a steps=()
  for p in /proc/[0-9]*; do
    e=$p/environ
    p=${p#/proc/}
    if [ "$p" = $$ ] || [ "$p" = "$BASHPID" ]; then continue; fi
    if [ "$(cat "/proc/$p/comm" 2>/dev/null)" = slurmstepd ]; then
      ours_stepd "$p" && steps+=("$p")
    elif grep -qzxF "SLURM_CONF=$dir/slurm.conf" "$e" 2>/dev/null && grep -qz '^SLURM_JOB_ID=' "$e" 2>/dev/null; then
      steps+=("$p")
    fi
  done
  [ ${#steps[@]} -gt 0 ] || return 0
  local -A parent=() ours=()
  local pid ppid changed=1
  while read -r pid ppid; do parent[$pid]=$ppid; done < <(ps -e -o pid=,ppid=)
  for p in "${steps[@]}"; do ours[$p]=1; done
  while [ "$changed" -eq 1 ]; do
    changed=0
    for p in "${!parent[@]}"; do
      if [ -z "${ours[$p]:-}" ] && [ -n "${ours[${parent[$p]}]:-}" ]; then
        ours[$p]=1
        changed=1
      fi
    done
  done
  echo "${!ours[@]}"
}

# stop_daemon NAME [SIGNAL]: stop this cluster's NAME if it runs, and slurmctld's helper
# slurmscriptd with it.
stop_daemon() {
  local name=$1 signal=${2:-TERM} pid p
  local -a helpers=()
  if pid=$(daemon_pid "$name"); then
    if [ "$name" = slurmctld ]; then
      for p in $(ps -e -o pid=,ppid=,comm= | awk -v c="$pid" '$2 == c && $3 == "slurmscriptd" {print $1}'); do
        helpers+=("$p")
      done
    fi
    stop_pid "$pid" "$signal"
    for p in "${helpers[@]}"; do stop_pid "$p" "$signal"; done
  fi
  rm -f "$dir/run/$name.pid"
}

stop_cluster() {
  local name p i
  local -a procs
  # Running jobs first, while the controller is still there to end them in order.
  if daemon_pid slurmctld > /dev/null && daemon_pid munged > /dev/null && [ -f "$dir/slurm.conf" ]; then
    SLURM_CONF="$dir/slurm.conf" timeout 10 scancel --quiet --user "$(id -un)" > /dev/null 2>&1 || true
    for ((i = 0; i < 100; i++)); do
      [ -z "$(step_processes)" ] && break
      sleep 0.1
    done
  fi
  for name in "${daemons[@]}"; do stop_daemon "$name"; done
  read -r -a procs <<< "$(step_processes)"
  if [ ${#procs[@]} -gt 0 ]; then
    kill -KILL "${procs[@]}" 2>/dev/null || true
    for p in "${procs[@]}"; do
      for ((i = 0; i < 50; i++)); do gone "$p" && break; sleep 0.1; done
    done
  fi
}

show_logs() {
  local f
  for f in "$dir"/log/*.log; do
    [ -f "$f" ] || continue
    echo "==== $f" >&2
    tail -n 60 "$f" >&2
  done
}

write_conf() {
  local ctld_port=$1 slurmd_port=$2 user cpus
  user=$(id -un)
  cpus=$(nproc)
  cat > "$dir/slurm.conf" <<CONF
# A private one-node cluster for the tests (written by slurm_cluster.sh).
ClusterName=zekta-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket,cred_expire=5
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
PlugStackConfig=$dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/log/jobcomp.log
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
SchedulerTimeSlice=5
MessageTimeout=10
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
MinJobAge=3600
ReturnToService=2
JobRequeue=1
MpiDefault=none
SwitchType=switch/none
SlurmdParameters=config_overrides
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=256 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
  : > "$dir/plugstack.conf"
}

# node_state: the node's state as sinfo reports it ("idle", "down*", ...), empty when unknown.
node_state() {
  SLURM_CONF="$dir/slurm.conf" timeout 3 sinfo --noheader --nodes="$node" --format=%T 2>/dev/null | head -n 1
}

# start_daemons: slurmctld and slurmd; 0 when the node is idle, 1 on a port clash, 2 otherwise.
start_daemons() {
  local name state='' deadline
  slurmctld -f "$dir/slurm.conf" < /dev/null >> "$dir/log/slurmctld.out" 2>&1 || return 2
  slurmd -f "$dir/slurm.conf" -N "$node" < /dev/null >> "$dir/log/slurmd.out" 2>&1 || return 2
  deadline=$((SECONDS + start_limit))
  while [ "$SECONDS" -lt "$deadline" ]; do
    for name in slurmctld slurmd; do
      daemon_pid "$name" > /dev/null && continue
      if grep -qi "address already in use" "$dir/log/$name.log" "$dir/log/$name.out" 2>/dev/null; then
        return 1
      fi
      echo "slurm_cluster.sh: $name stopped while starting" >&2
      return 2
    done
    state=$(node_state || true)
    [ "$state" = idle ] && return 0
    sleep 0.2
  done
  echo "slurm_cluster.sh: the node was not idle after ${start_limit} s (state: ${state:-unknown})" >&2
  return 2
}

start() {
  [ -d "$dir" ] || fail "$dir is not a folder (make it first, e.g. with mktemp -d)"
  dir=$(cd "$dir" && pwd -P)
  [ -z "$(ls -A "$dir")" ] || fail "$dir is not empty"
  local b
  for b in munged slurmctld slurmd sinfo; do
    command -v "$b" > /dev/null || fail "$b not found (Debian packages slurm-wlm and munge)"
  done
  # A UNIX socket's path is limited to 107 bytes.
  [ ${#dir} -le 80 ] || fail "the path $dir is too long for munged's socket"

  trap 'rc=$?; if [ $rc -ne 0 ]; then show_logs; stop_cluster; fi' EXIT
  # munged wants every folder above its socket searchable by all, and none writable by others.
  chmod 755 "$dir"
  mkdir -m 700 "$dir/key"
  mkdir -m 755 "$dir/munge" "$dir/run" "$dir/log" "$dir/state" "$dir/spool"
  dd if=/dev/urandom of="$dir/key/munge.key" bs=1024 count=1 status=none
  chmod 400 "$dir/key/munge.key"
  munged --key-file="$dir/key/munge.key" --socket="$dir/munge/munge.socket" \
    --pid-file="$dir/run/munged.pid" --log-file="$dir/log/munged.log" \
    --seed-file="$dir/munge/munged.seed" < /dev/null > "$dir/log/munged.out" 2>&1 \
    || { cat "$dir/log/munged.out" >&2; fail "munged did not start"; }

  local tries=0 rc ctld_port slurmd_port name
  while :; do
    tries=$((tries + 1))
    ctld_port=$(free_port)
    slurmd_port=$(free_port)
    [ "$ctld_port" != "$slurmd_port" ] || continue
    write_conf "$ctld_port" "$slurmd_port"
    rc=0
    start_daemons || rc=$?
    [ "$rc" -eq 0 ] && break
    if [ "$rc" -ne 1 ] || [ "$tries" -ge 5 ]; then fail "the cluster did not start (logs above)"; fi
    # A port was taken meanwhile: stop what started (no jobs yet, and slurmd would wait for a
    # controller that is not there) and try others.
    stop_daemon slurmd KILL
    stop_daemon slurmctld KILL
    for name in slurmctld slurmd; do
      [ -f "$dir/log/$name.log" ] && mv "$dir/log/$name.log" "$dir/log/$name.log.try$tries"
    done
    rm -rf "${dir:?}/state" "${dir:?}/spool"
    mkdir -m 755 "$dir/state" "$dir/spool"
  done

  cat > "$dir/env" <<ENV
export SLURM_CONF=$dir/slurm.conf
unset SLURM_JOB_ID SLURM_JOBID SLURM_ARRAY_JOB_ID SLURM_ARRAY_TASK_ID
ENV
  trap - EXIT
  echo "Slurm test cluster on 127.0.0.1:$ctld_port, node $node with $(nproc) CPUs ($dir)"
}

stop() {
  [ -e "$dir" ] || { echo "Slurm test cluster stopped"; return 0; }
  dir=$(cd "$dir" && pwd -P)
  stop_cluster
  # Only a folder this script made a cluster in (or an empty one) is removed.
  if [ -z "$(ls -A "$dir")" ] || [ -d "$dir/key" ] || [ -f "$dir/slurm.conf" ]; then
    rm -rf "$dir"
  else
    fail "$dir does not hold a test cluster: not removed"
  fi
  echo "Slurm test cluster stopped"
}

case "$command" in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
