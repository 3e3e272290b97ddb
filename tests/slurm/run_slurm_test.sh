#!/bin/bash
# scripts/slurm-migrate.sh on a real Slurm cluster of one node, this machine:
# munged, slurmctld and slurmd started here with their key, state, spool
# and logs in a temporary folder, and stopped at the end however the test
# ends. An array of three tasks (numbered from 1, as many sites number them)
# converts five captures; every capture must be converted once, its fixity
# record confirmed, its output identical to it by vexa verify, and vexa
# summary of the tasks' logs exit 0.
#
#   tests/slurm/run_slurm_test.sh BUILD_DIR
#
# Needs root (slurmd runs jobs as their users) and Debian's slurm-wlm and
# munge; without them it says so and passes, except in CI (CI=true), where
# it fails.
set -euo pipefail
build=$(cd "${1:?usage: run_slurm_test.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
vexa=$build/tools/vexa/vexa

missing=""
for tool in munged mungekey slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ] || [ "$(id -u)" != 0 ]; then
  why=${missing:+"missing:$missing"}
  why=${why:-"not root"}
  if [ "${CI:-}" = true ]; then echo "slurm: cannot run ($why)" >&2; exit 1; fi
  echo "slurm: skipped ($why; Debian's slurm-wlm and munge, as root)"
  exit 0
fi

work=$(mktemp -d /tmp/vexa-slurm-XXXXXX)
chmod 755 "$work"
stop() {
  status=$?
  # The test's jobs, if any still run (a failure or a timeout), then every
  # daemon this test started, by the id it wrote; then the folder.
  if [ -s "$work/slurmctld.pid" ]; then
    scancel --quiet --full --user="$(id -un)" 2>/dev/null || true
    for _ in $(seq 1 100); do
      [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  for name in slurmd slurmctld munged; do
    if [ -s "$work/$name.pid" ]; then
      pid=$(cat "$work/$name.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
  if [ "$status" != 0 ]; then
    for log in "$work"/*.log "$work"/archive/vexa-migrate-*.out; do
      [ -f "$log" ] && { echo "== $log"; tail -n 30 "$log"; }
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap stop EXIT
trap 'exit 1' INT TERM

# munge, with a key of this test's own.
mungekey --create --keyfile="$work/munge.key" --force
chmod 600 "$work/munge.key"
munged --force --key-file="$work/munge.key" --socket="$work/munge.socket" \
  --pid-file="$work/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munge.seed"
for _ in $(seq 1 50); do [ -S "$work/munge.socket" ] && break; sleep 0.1; done

# A cluster of this machine alone, on ports no daemon of the machine uses.
node=$(hostname -s)
port=$((20000 + RANDOM % 20000))
mkdir -p "$work/state" "$work/spool"
cat > "$work/slurm.conf" <<CONF
ClusterName=vexatest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=vexa Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
slurmctld -f "$SLURM_CONF"
slurmd -f "$SLURM_CONF"
for _ in $(seq 1 300); do
  state=$(sinfo -h -o %t 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || { echo "slurm: the node did not come up (state: ${state:-none})" >&2; exit 1; }

# Five captures, converted by an array of three tasks numbered from 1.
mkdir -p "$work/tapes" "$work/archive"
for name in a b c d e; do
  "$vexa" encode -o "$work/tapes/$name.avi" --frames 8 --resolution '20:1(NTSC)' -q
done
cd "$work/archive"
VEXA=$vexa timeout 300 sbatch --wait --quiet --array=1-3 --cpus-per-task=2 \
  "$here/scripts/slurm-migrate.sh" "$work/tapes/" "$work/archive/"

fail() { echo "slurm: $*" >&2; exit 1; }
for name in a b c d e; do
  [ -f "$work/archive/$name.mkv" ] || fail "$name.avi was not converted"
  written=$(cat "$work"/archive/logs/*.jsonl | grep -c "\"output\": \"$work/archive/$name.mkv\", \"result\": \"ok\"" || true)
  [ "$written" = 1 ] || fail "$name.mkv written $written times"
  "$vexa" verify "$work/tapes/$name.avi" "$work/archive/$name.mkv" >/dev/null || fail "$name.mkv does not verify"
done
ls "$work"/archive/logs/share-{0,1,2}-of-3.jsonl >/dev/null || fail "a task's log is missing"
(cd "$work/archive" && sha256sum --quiet -c ./*.sha256) || fail "a fixity record does not confirm its output"
"$vexa" summary "$work"/archive/logs/*.jsonl || fail "vexa summary does not say done"
echo "slurm: 5 captures converted once by 3 array tasks, each verified"
