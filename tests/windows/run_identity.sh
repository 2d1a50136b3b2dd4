#!/bin/sh
# Runs every bit-identity case on the Linux build and, under wine, on the Windows
# build of the same deliverable, and compares the output files byte for byte.
#   run_identity.sh <write_identity_cases> <mexrun> <linux-mex-dir> \
#                   <wine> <mexrun.exe> <windows-mex-dir> <work-dir>
set -eu
writer=$1 mexrun=$2 linuxMex=$3 wine=$4 mexrunExe=$5 windowsMex=$6 work=$7
rm -rf "$work"
"$writer" "$work"
failed=0
count=0
while read -r folder deliverable; do
  dir="$work/$folder"
  count=$((count + 1))
  "$mexrun" -o "$dir/linux.tvmx" "$linuxMex/$deliverable.mexa64" "$dir"/in*.tvmx
  "$wine" "$mexrunExe" -o "$dir/windows.tvmx" "$windowsMex/$deliverable.mexw64" "$dir"/in*.tvmx </dev/null
  if cmp -s "$dir/linux.tvmx" "$dir/windows.tvmx"; then
    echo "same bits: $folder"
  else
    echo "DIFFERENT: $folder ($(cmp -l "$dir/linux.tvmx" "$dir/windows.tvmx" | wc -l) bytes differ)"
    failed=$((failed + 1))
  fi
done < "$work/cases.txt"
echo "$count cases, $failed with different bits"
[ "$failed" -eq 0 ]
