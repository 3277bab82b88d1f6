// The transform's inner loops (wsq_kernels.h) compiled for AVX2 and for
// AVX-512, chosen at run time by what the processor has. Contraction into fused multiply-adds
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
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2"))), \
                             apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq,avx2")
#endif

#define WSQ_KERNELS avx512
#define WSQ_LANES 16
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
                                     avx2::unquantize_row, avx2::floats_to_pixels};
  return __builtin_cpu_supports("avx2") ? &kernels : nullptr;
#else
  return nullptr;
#endif
}

const WsqKernels* wsq_avx512_kernels() {
#if defined(TRELVO_WSQ_AVX2)
  static const WsqKernels kernels = {avx512::column_sample_row, avx512::row_interior,
                                     avx512::unquantize_row, avx512::floats_to_pixels};
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                 __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")
             ? &kernels
             : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace trelvo::wsq
