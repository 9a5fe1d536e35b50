/*
 * Sets the vector width in doubles once at load: 8 when MV_CPU_SUPPORTS reports all four AVX-512
 * subsets, otherwise 4 with AVX2, otherwise 2.
 */
#include "formula/kernels/VectorUnits.h"

#include "core/CpuClones.h"

namespace mv::kernels {

const int kVectorWidth = MV_CPU_SUPPORTS("avx512f") && MV_CPU_SUPPORTS("avx512dq") && MV_CPU_SUPPORTS("avx512vl") &&
                                 MV_CPU_SUPPORTS("avx512bw")
                             ? 8
                         : MV_CPU_SUPPORTS("avx2") ? 4
                                                   : 2;

}  // namespace mv::kernels
