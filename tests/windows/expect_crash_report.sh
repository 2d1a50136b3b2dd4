#!/bin/sh
# Runs a program that must crash and passes only if the stand-in host reported
# the crash and ended with its distinctive exit code.
#   expect_crash_report.sh <exit-code> <command>...
expected=$1
shift
output=$("$@" </dev/null 2>&1)
status=$?
printf '%s\n' "$output"
case "$output" in
  *"Unhandled exception 0xC0000005"*) ;;
  *) echo "no crash report in the output"; exit 1 ;;
esac
[ "$status" -eq "$expected" ] || { echo "exit code $status, expected $expected"; exit 1; }
echo "crash reported, exit code $status"
