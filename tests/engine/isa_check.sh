#!/bin/sh
# The program must start on any x86-64: AVX instructions (VEX or EVEX
# encoded, mnemonics starting with "v") may appear only in the kernels that
# are picked at run time on processors that have AVX2.
#
#   isa_check.sh BINARY
set -eu
binary=${1:?usage: isa_check.sh BINARY}
offenders=$(objdump -d --no-show-raw-insn "$binary" | awk '
    /^[0-9a-f]+ <.*>:$/ { fn = $2; next }
    /^ *[0-9a-f]+:\tv[a-z0-9]+/ { if (fn !~ /kernels6vec256/) print fn }
' | sort | uniq -c)
kernels=$(objdump -d --no-show-raw-insn "$binary" | grep -c 'kernels6vec256' || true)
if [ -n "$offenders" ]; then
    echo "AVX instructions outside the run-time selected kernels:" >&2
    echo "$offenders" >&2
    exit 1
fi
if [ "$kernels" -eq 0 ]; then
    echo "the AVX2 kernels are missing from $binary" >&2
    exit 1
fi
echo "only the AVX2 kernels use AVX instructions"
