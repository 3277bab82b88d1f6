// The transform's inner loops (wsq_kernels.h) compiled for AVX2, chosen at
// run time when the processor has it. Contraction into fused multiply-adds
// stays off, as everywhere in the transform: the bits are those of the
// baseline loops.
#include <cstddef>
#include <cstring>

#include "wsq/wsq_internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TRELVO_WSQ_AVX2 1
#if defined(__clang__)
#pragma clang fp contract(off)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#pragma GCC target("avx2")
#endif

#define WSQ_KERNELS avx2
#include "wsq/wsq_kernels.h"
#undef WSQ_KERNELS

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace trelvo::wsq {

const WsqKernels* wsq_avx2_kernels() {
#if defined(TRELVO_WSQ_AVX2)
  static const WsqKernels kernels = {avx2::column_sample_row, avx2::row_interior,
                                     avx2::unquantize_row};
  return __builtin_cpu_supports("avx2") ? &kernels : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace trelvo::wsq
