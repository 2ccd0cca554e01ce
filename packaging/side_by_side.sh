#!/usr/bin/env bash
# What packaging/check, packaging/reproduce and .ci/run share: jobs run side by side, in the
# background (their platforms; .ci/run's exhaustive workflow).
# Sourced, from the top of the tree.

# Runs the command $3... in the background as the job $1, with its output in the file $2, once
# fewer than one a processor of those started run; $job_pid holds its PID until it is waited for.
# Each runs in a process group of its own, which an interrupted run ends whole, and not on the
# terminal's stdin.
at_once=$(nproc)
declare -A job_pid
running=0
start_job() {
  local name=$1 log=$2
  shift 2
  if ((running >= at_once)); then
    # Any one, to free a processor: bash keeps its status for its own wait by PID.
    wait -n || true
    running=$((running - 1))
  fi
  set -m
  "$@" >"$log" 2>&1 </dev/null &
  set +m
  job_pid[$name]=$!
  running=$((running + 1))
}

# Ends the process groups of the jobs not waited for, which only an interrupted run leaves.
# shellcheck disable=SC2317 # called by the EXIT trap
stop_jobs() {
  local groups=("${job_pid[@]}")
  if ((${#groups[@]} > 0)); then
    kill -- "${groups[@]/#/-}" 2>/dev/null || true
    wait || true
  fi
}
