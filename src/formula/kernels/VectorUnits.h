// The vector kernels of the built-ins: loops that work out several bars at once, some of them
// built in copies for processor features (AVX2, AVX-512, fma), the one that suits the processor
// picked when the program loads or when the loop starts.
//
// Every copy of a kernel gives the same bits as every other copy and as the plain loop: the
// copies differ only in how many lanes one instruction carries, never in the operations or their
// order. No product and sum is contracted into one fma: the fma copy would round once where the
// plain copy rounds twice, and a formula would give other numbers on another processor. The
// build is ISO C++ (-std=c++20), under which GCC contracts nothing; the sources with fma copies
// say -ffp-contract=off as well, so that no flag added later changes it. Square
// roots are correctly rounded in every copy (-fno-math-errno only lets them run several lanes at
// once). The copies sit behind the guard of core/CpuClones.h; a build with MV_CPU_FEATURES off
// keeps only the plain loops and gives the same results.
#pragma once

namespace mv::kernels {

// The widest vector unit of the processor in doubles, looked up once when the program loads: 8
// (AVX-512), 4 (AVX2) or 2 (any other processor, and every processor where the feature copies are
// not built). Read before that (from another static initialiser) it is 0, which takes the plain
// loops: the same numbers.
extern const int kVectorWidth;

}  // namespace mv::kernels
