// Code built for particular processor features, all behind one guard: MV_CPU_FEATURES is 1 where
// the compiler can build it, 0 where it cannot, in ThreadSanitizer builds (whose instrumented
// copy-picking code would run while the program is loaded, before the sanitizer's runtime is set
// up) and when the build turns it off (cmake -DMV_CPU_FEATURES=OFF defines MV_PLAIN_CPU). With 0
// every such function has a plain copy for any processor; the copies give the same numbers.
//   MV_CPU_CLONES("avx2", "default")  before a function: built in several copies, the loader
//                                     picking the one that suits the processor.
//   MV_CPU_TARGET("avx2")             before a function: built for that feature only (the caller
//                                     checks MV_CPU_SUPPORTS first).
//   MV_CPU_SUPPORTS("avx2")           whether the processor has the feature (false with 0).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(MV_PLAIN_CPU)
#define MV_CPU_FEATURES 1
#define MV_CPU_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#define MV_CPU_TARGET(features) [[gnu::target(features)]]
#define MV_CPU_SUPPORTS(feature) (__builtin_cpu_supports(feature) != 0)
#else
#define MV_CPU_FEATURES 0
#define MV_CPU_CLONES(...)
#define MV_CPU_TARGET(features)
#define MV_CPU_SUPPORTS(feature) false
#endif
