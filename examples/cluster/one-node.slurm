#!/bin/bash
# One task on one node with plain korvex (no MPI): the first script to try, and enough for most
# tasks. Submit it from the task's folder (the one holding "input"):
#   sbatch /path/to/one-node.slurm
#
# Size the job from the check, run where you submit (it computes a sample of the work):
#   korvex --check | tail -1
#   estimated run time: 1.8 min with 15 threads (from 1023 of the 393162 energy points)
# That is the run on T = 15 threads of the machine it ran on, with the machine to itself. On C
# cores of a node expect about that time x T / C (cores of another kind may differ by a factor of
# 2 either way): ask for --cpus-per-task=C and a --time of at least twice that, rounded up.
# Here a task of minutes on 32 cores with a time of 30 minutes. A run that is killed at its time
# limit goes on where it stopped when submitted again, so a short time costs little.
#SBATCH --job-name=korvex
#SBATCH --nodes=1
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=32
#SBATCH --time=00:30:00
#SBATCH --output=slurm-%j.out
# Fill in your site's partition and account (remove one # to use a line):
##SBATCH --partition=PARTITION
##SBATCH --account=ACCOUNT
# Every start runs korvex --resume: a first start writes the tables as a plain run does, with
# the journal korvex.journal beside them; when Slurm starts the job again (a node failure,
# preemption, scontrol requeue) or it is submitted again after its time limit, the run keeps
# every line the journal shows to be right and goes on from there.
#SBATCH --requeue
set -euo pipefail

# The modules your site needs for the program (the C++ runtime it was built with), if any:
# module load gcc

# korvex on the PATH (cmake --install) or named here.
program=${KORVEX_PROGRAM:-korvex}
# Say so in the job's log, rather than leave an empty log and an odd status, when it is missing.
if ! command -v "$program" >/dev/null; then
  echo "one-node.slurm: the program $program is not found:" \
    "put korvex on the PATH (cmake --install) or name it with KORVEX_PROGRAM=/path/to/korvex" >&2
  exit 127
fi
# One thread per core Slurm grants (the program's default too, as it counts the cores it may use).
export OMP_NUM_THREADS=${SLURM_CPUS_PER_TASK:-$(nproc)}
cd "${SLURM_SUBMIT_DIR:-.}"

# Standard input is /dev/null: an input error ends the job at once with status 1 (nobody is there
# to answer the pause). --progress writes a line per finished pair to errors.txt, with the share
# of the work done and the time left. A restarted job keeps what the stopped run wrote;
# console.txt then says which tables were kept.
"$program" --progress --resume >console.txt 2>errors.txt </dev/null
# The job's exit status is korvex's: 0 all tables written, 1 task refused (see console.txt),
# 2 the failure report (see errors.txt), anything else an interrupted run.
