#!/bin/sh
# Runs every bit-identity case on the Linux build and, under wine, on the Windows
# build of the same deliverable, and compares the output files byte for byte
# (every output the case requests).
#   run_identity.sh <write_identity_cases> <mexrun> <linux-mex-dir> \
#                   <wine> <mexrun.exe> <windows-mex-dir> <work-dir>
set -eu
writer=$1 mexrun=$2 linuxMex=$3 wine=$4 mexrunExe=$5 windowsMex=$6 work=$7
rm -rf "$work"
"$writer" "$work"
failed=0
count=0
while read -r folder deliverable outputs; do
  dir="$work/$folder"
  count=$((count + 1))
  linuxOut="" windowsOut=""
  k=1
  while [ "$k" -le "$outputs" ]; do
    linuxOut="$linuxOut -o $dir/linux$k.tvmx"
    windowsOut="$windowsOut -o $dir/windows$k.tvmx"
    k=$((k + 1))
  done
  # shellcheck disable=SC2086 # the -o lists split into words on purpose
  "$mexrun" $linuxOut "$linuxMex/$deliverable.mexa64" "$dir"/in*.tvmx
  # shellcheck disable=SC2086
  "$wine" "$mexrunExe" $windowsOut "$windowsMex/$deliverable.mexw64" "$dir"/in*.tvmx </dev/null
  k=1
  while [ "$k" -le "$outputs" ]; do
    if cmp -s "$dir/linux$k.tvmx" "$dir/windows$k.tvmx"; then
      echo "same bits: $folder, output $k"
    else
      echo "DIFFERENT: $folder, output $k ($(cmp -l "$dir/linux$k.tvmx" "$dir/windows$k.tvmx" | wc -l) bytes differ)"
      failed=$((failed + 1))
    fi
    k=$((k + 1))
  done
done < "$work/cases.txt"
echo "$count cases, $failed outputs with different bits"
[ "$failed" -eq 0 ]
