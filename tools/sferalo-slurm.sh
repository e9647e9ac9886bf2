#!/usr/bin/env bash
# Converts a frame list on a Slurm cluster, one slice of the sorted list per
# array task (sferalo-map reads the slice from SLURM_ARRAY_TASK_ID and
# SLURM_ARRAY_TASK_COUNT, its threads from SLURM_CPUS_PER_TASK):
#
#   sbatch --array=0-99 tools/sferalo-slurm.sh frames.txt maps/ --settings sferalo-convert.ini
#
# Each task writes maps/report-<job>-<task>.jsonl. Submitting the same array
# again converts what a killed or failed task left undone and skips the rest.
# SFERALO_MAP names the program when it is not on the PATH.
#SBATCH --job-name=sferalo-map
#SBATCH --cpus-per-task=8
#SBATCH --mem=8G
#SBATCH --output=sferalo-map-%A_%a.log
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: sbatch --array=0-N $0 LIST OUTPUT_DIR [sferalo-map options...]" >&2
  exit 2
fi
list=$1
out=$2
shift 2
mkdir -p "$out"
report="$out/report-${SLURM_ARRAY_JOB_ID:-local}-${SLURM_ARRAY_TASK_ID:-0}.jsonl"
exec "${SFERALO_MAP:-sferalo-map}" --list "$list" --output "$out" --report "$report" --quiet "$@"
