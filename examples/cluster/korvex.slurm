#!/bin/bash
# One task on several nodes with korvex-mpi, for a task that one node (one-node.slurm) would run
# for hours: submit it from the task's folder (the one holding "input"):
#   sbatch /path/to/korvex.slurm
# Slurm gives NODES x TASKS-PER-NODE ranks of CPUS-PER-TASK threads each; here 2 nodes of one rank
# of 32 threads, 64 cores. Rank 0 reads the task and writes every file into the folder.
#
# Size the job from the check, run where you submit (it computes a sample of the work):
#   korvex --check | tail -1
#   estimated run time: 1.8 min with 15 threads (from 1023 of the 393162 energy points)
# That is the run on T = 15 threads of the machine it ran on, with the machine to itself; R ranks
# of C threads run about as fast as one korvex on R x C cores, so expect about that time x T /
# (R x C) (cores of another kind may differ by a factor of 2 either way) and ask for a --time of at
# least twice that, rounded up.
# More nodes than the estimate needs only wait longer in the queue.
#SBATCH --job-name=korvex
#SBATCH --nodes=2
#SBATCH --ntasks-per-node=1
#SBATCH --cpus-per-task=32
#SBATCH --time=01:00:00
#SBATCH --output=slurm-%j.out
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

# korvex-mpi from a build with -DKORVEX_MPI=ON; on the PATH or named here.
program=${KORVEX_MPI_PROGRAM:-korvex-mpi}
# Say so in the job's log, rather than leave an empty log and an odd status, when a program is
# missing.
if ! command -v "$program" >/dev/null; then
  echo "korvex.slurm: the program $program is not found: put korvex-mpi on the PATH (cmake --install)" \
    "or name it with KORVEX_MPI_PROGRAM=/path/to/korvex-mpi" >&2
  exit 127
fi
if ! command -v mpirun >/dev/null; then
  echo "korvex.slurm: mpirun is not found: load the MPI the program was built with" >&2
  exit 127
fi
export OMP_NUM_THREADS=${SLURM_CPUS_PER_TASK:-1}
cd "${SLURM_SUBMIT_DIR:-.}"

# Each rank on its own CPUS-PER-TASK cores; -x passes the thread count to the ranks on other nodes;
# -q keeps mpirun's own notes off the error stream. Standard input is /dev/null: an input error
# ends the job at once with status 1 (nobody is there to answer the pause).
# (With Slurm's own launcher instead: srun --cpu-bind=cores "$program")
# A job started again keeps what the stopped run wrote; console.txt then says which tables were
# kept.
# (--progress would add a line per finished pair to errors.txt.)
mpirun -q -n "${SLURM_NTASKS:-1}" --map-by "slot:PE=$OMP_NUM_THREADS" -x OMP_NUM_THREADS \
  "$program" --resume >console.txt 2>errors.txt </dev/null
# The job's exit status is korvex's: 0 all tables written, 1 task refused (see console.txt),
# 2 the failure report (see errors.txt), anything else an interrupted run.
