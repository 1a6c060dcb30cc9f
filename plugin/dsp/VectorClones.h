#pragma once
// TG_VECTOR_CLONES before a block function compiles it twice: for the x86-64 baseline (SSE2,
// two doubles or four floats to a vector) and for AVX2 (twice as wide, with gathers), and the
// loader picks the one the processor runs once, when the library loads (an ifunc: nothing is
// decided on the audio thread). FMA stays off in both, so no product and sum are fused and
// the two copies give the same bits: a render is the same on every machine.
//
// The sanitizer builds define TG_NO_VECTOR_CLONES: a resolver runs before their runtime is
// up, and an instrumented one crashes the program before main.
//
// Only for functions defined in a .cpp file: what they inline is compiled into each copy, and
// no inline function of a header gets an AVX2 body that another file could link to.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__) && ! defined(TG_NO_VECTOR_CLONES)
 #define TG_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define TG_VECTOR_CLONES
#endif
