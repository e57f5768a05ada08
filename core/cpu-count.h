#pragma once

/// How many processors this process may run on: its CPU affinity mask (taskset, cgroup cpusets,
/// sched_setaffinity), not the machine's count. At least 1. Thread pools size themselves from
/// this, so that a process pinned to one core starts one worker.
int AllowedCpuCount();
