#!/usr/bin/env bash
# A compiler launcher that records the processor time of each compile, so that the build's cost
# by library can be read whatever else the machine is doing (bench/ci_costs.py reads the log).
#
# usage (as CMAKE_<LANG>_COMPILER_LAUNCHER): timed-compile.sh LOG COMMAND...
log=$1
shift
out=-
prev=
for arg in "$@"; do
    [[ "$prev" == "-o" ]] && out=$arg
    prev=$arg
done
started=$EPOCHREALTIME
"$@"
status=$?
ended=$EPOCHREALTIME
# The children's processor time in clock ticks (cutime and cstime of /proc/PID/stat), read
# without a fork: a subshell would report its own children, none.
read -r -a stat < /proc/$$/stat
ticks=$(getconf CLK_TCK 2>/dev/null || echo 100)
cpu=$(((stat[15] + stat[16]) * 1000 / ticks))
wall=$(((10#${ended%.*} - 10#${started%.*}) * 1000 + (10#${ended#*.} - 10#${started#*.}) / 1000))
printf '%s\t%d\t%d\n' "$out" "$cpu" "$wall" >> "$log"
exit $status
