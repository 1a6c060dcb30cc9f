#!/bin/sh
# Usage: no-fused-multiply-add.sh OBJDUMP BINARY...
# Each binary holds the render's AVX2 copies and not one fused multiply-add (see
# plugin/dsp/VectorClones.h: the copies give the baseline's bits only while nothing is fused).
objdump="$1"
shift
for f in "$@"; do
    code="$("$objdump" -d -C --no-show-raw-insn "$f")" || { echo "$f: cannot disassemble"; exit 1; }
    fused=$(printf '%s\n' "$code" | grep -c -E '\svf(n)?m(add|sub)') || true
    copies=$(printf '%s\n' "$code" | grep -c -F '[clone .avx2]>:') || true
    echo "$f: $copies AVX2 copies, $fused fused multiply-adds"
    [ "$fused" -eq 0 ] || exit 1
    [ "$copies" -gt 0 ] || exit 1
done
