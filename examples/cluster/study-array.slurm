#!/bin/bash
# A study of many tasks as a job array, one folder per task, each holding its "input":
#   study/
#     fe-5000/input
#     ni-5000/input
#     ...
# Submit from the folder above "study" with one array element per task folder, for example
#   sbatch --array=1-$(ls -d study/*/ | wc -l)%20 study-array.slurm
# (%20: at most 20 tasks at a time). Element N runs the N-th folder in alphabetical order on one
# node, with korvex-mpi on TASKS ranks of CPUS-PER-TASK threads. For small tasks plain korvex on
# one node is enough: replace the mpirun line with   korvex --resume >console.txt 2>errors.txt </dev/null
#
# Size the elements from the check of the dearest task (every element gets the same time):
#   for t in study/*/; do (cd "$t" && echo "$t $(korvex --check | tail -1)"); done
# An estimate with T threads becomes about that time x T / (TASKS x CPUS-PER-TASK) here (cores of
# another kind may differ by a factor of 2 either way); ask for a --time of at least twice that.
#SBATCH --job-name=korvex-study
#SBATCH --nodes=1
#SBATCH --ntasks=4
#SBATCH --cpus-per-task=8
#SBATCH --time=00:30:00
#SBATCH --output=slurm-%A_%a.out
# Fill in your site's partition and account (remove one # to use a line):
##SBATCH --partition=PARTITION
##SBATCH --account=ACCOUNT
# Every start runs korvex-mpi --resume: a first start writes the tables as a plain run does, with
# the journal korvex.journal beside them; when Slurm starts the job again (a node failure,
# preemption, scontrol requeue) or it is submitted again after its time limit, the run keeps
# every line the journal shows to be right and goes on from there.
#SBATCH --requeue
set -euo pipefail

# The modules your site needs for the program: the MPI it was built with, for example
# module load openmpi

program=${KORVEX_MPI_PROGRAM:-korvex-mpi}
# Say so in the job's log, rather than leave an empty log and an odd status, when a program is
# missing.
if ! command -v "$program" >/dev/null; then
  echo "study-array.slurm: the program $program is not found: put korvex-mpi on the PATH (cmake --install)" \
    "or name it with KORVEX_MPI_PROGRAM=/path/to/korvex-mpi" >&2
  exit 127
fi
if ! command -v mpirun >/dev/null; then
  echo "study-array.slurm: mpirun is not found: load the MPI the program was built with" >&2
  exit 127
fi
study=${STUDY:-${SLURM_SUBMIT_DIR:-.}/study}
export OMP_NUM_THREADS=${SLURM_CPUS_PER_TASK:-1}

shopt -s nullglob
folders=("$study"/*/)
index=$((${SLURM_ARRAY_TASK_ID:?run this as a job array} - 1))
if ((index >= ${#folders[@]})); then
  echo "array element $SLURM_ARRAY_TASK_ID: only ${#folders[@]} task folders in $study" >&2
  exit 64
fi
cd "${folders[index]}"
echo "task folder: $PWD"

# A job started again keeps what the stopped run wrote; console.txt then says which tables were
# kept.
# (--progress would add a line per finished pair to errors.txt.)
mpirun -q -n "${SLURM_NTASKS:-1}" --map-by "slot:PE=$OMP_NUM_THREADS" -x OMP_NUM_THREADS \
  "$program" --resume >console.txt 2>errors.txt </dev/null
