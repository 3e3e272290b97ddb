#!/bin/bash
# A migration over a Slurm cluster: each task of a job array converts its
# share of the captures of a folder into the archive folder, which every
# node sees (shared storage), with a log of its own. See README.md, "A
# migration over a cluster".
#
#   sbatch --array=0-15 scripts/slurm-migrate.sh tapes/ archive/ [vexa decode options]
#   vexa summary archive/logs/*.jsonl     # when the array is done
#
# The array's tasks may be numbered from any first index (--array=1-16
# too): the share is the task's place in the array, from 0. A task started
# again (a requeued or failed one, or the whole array again) skips what is
# complete and never writes an output another task is writing.
#SBATCH --job-name=vexa-migrate
#SBATCH --cpus-per-task=4
#SBATCH --output=vexa-migrate-%A_%a.out
set -euo pipefail

if [ $# -lt 2 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "usage: sbatch --array=0-N scripts/slurm-migrate.sh TAPES/ ARCHIVE/ [vexa decode options]" >&2
  exit 2
fi
tapes=$1
archive=${2%/}
shift 2
vexa=${VEXA:-vexa}

share=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN))
shares=$SLURM_ARRAY_TASK_COUNT
mkdir -p "$archive/logs"
exec "$vexa" decode "$tapes" -o "$archive/" --shard "$share/$shares" --skip-existing \
  --threads "${SLURM_CPUS_PER_TASK:-4}" --log "$archive/logs/share-$share-of-$shares.jsonl" "$@"
