#!/usr/bin/env bash
#SBATCH --job-name=zekta-produce
#SBATCH --cpus-per-task=1
#SBATCH --requeue
#SBATCH --output=logs/zekta-produce-%A_%a.log
#SBATCH --open-mode=append
# One piece of a planned `zekta-docs produce` run, as a task of a Slurm job array: task K of N
# produces piece K/N, and a task run again (requeued) goes on from the documents already made.
# The plan and the output folder must be on a disk every node sees; logs/ must exist.
#
#   zekta-docs produce --user U --password-file senha.txt --model M [--param ...] --format pdf \
#       --output /shared/out --plan /shared/out/plan --pieces N
#   mkdir -p logs && sbatch --array=0-$((N-1)) \
#       --export=ALL,PLAN=/shared/out/plan,ZEKTA_USER_NAME=U,ZEKTA_PASSWORD_FILE=$PWD/senha.txt \
#       scripts/cluster/produce.sbatch
#   zekta-docs produce --plan /shared/out/plan --status && \
#       zekta-docs produce --plan /shared/out/plan --join all.pdf
#
# Variables: PLAN, ZEKTA_PASSWORD_FILE (chmod 600), ZEKTA_USER_NAME (empty: the plan's user),
# ZEKTA_DOCS (the program; default zekta-docs on PATH), PIECES (the plan's number of pieces, when
# the array is not 0..N-1, e.g. `--array=3` to run piece 3 again).
set -euo pipefail

error() { echo "produce.sbatch: $*" >&2; exit 2; }

task=${SLURM_ARRAY_TASK_ID:-}
[ -n "$task" ] || error "este script é uma tarefa de um vetor de tarefas do Slurm: envie-o com sbatch --array=0-<N-1>, N = o número de partes do plano"

if [ -n "${PIECES:-}" ]; then
  count=$PIECES
elif [ -n "${SLURM_ARRAY_TASK_COUNT:-}" ]; then
  count=$SLURM_ARRAY_TASK_COUNT
elif [ -n "${SLURM_ARRAY_TASK_MAX:-}" ] && [ -n "${SLURM_ARRAY_TASK_MIN:-}" ]; then
  count=$((SLURM_ARRAY_TASK_MAX - SLURM_ARRAY_TASK_MIN + 1))
else
  error "o Slurm não informou o tamanho do vetor de tarefas: informe PIECES (o número de partes do plano)"
fi
[[ $count =~ ^[1-9][0-9]*$ ]] || error "número de partes inválido: $count"
[ "$task" -lt "$count" ] || error "a tarefa $task não é uma parte de $count: para enviar só algumas partes, informe PIECES (o número de partes do plano)"

plan=${PLAN:-}
[ -n "$plan" ] || error "informe o plano: sbatch --export=ALL,PLAN=ARQUIVO ..."
if [ ! -f "$plan" ] || [ ! -r "$plan" ]; then error "o plano $plan não existe ou não pode ser lido"; fi

password_file=${ZEKTA_PASSWORD_FILE:-}
[ -n "$password_file" ] || error "informe o arquivo de senha: sbatch --export=ALL,ZEKTA_PASSWORD_FILE=ARQUIVO ..."
if [ ! -f "$password_file" ] || [ ! -r "$password_file" ]; then
  error "o arquivo de senha $password_file não existe ou não pode ser lido"
fi
mode=$(stat -L -c %a "$password_file")
if (( (8#$mode & 8#044) != 0 )); then
  error "O arquivo de senha $password_file pode ser lido por outros usuários: use chmod 600 $password_file"
fi

program=${ZEKTA_DOCS:-zekta-docs}
command -v "$program" > /dev/null || error "o programa $program não foi encontrado (informe ZEKTA_DOCS=caminho do zekta-docs)"

args=(produce --plan "$plan" --piece "$task/$count" --resume --jobs "${SLURM_CPUS_PER_TASK:-1}")
if [ -n "${ZEKTA_USER_NAME:-}" ]; then args+=(--user "$ZEKTA_USER_NAME"); fi
args+=(--password-file "$password_file")

# exec: Slurm's signals (scancel, the time limit) reach the program itself.
exec "$program" "${args[@]}"
