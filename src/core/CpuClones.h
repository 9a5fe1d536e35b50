// Functions built in several copies for processor features, the loader picking the copy that
// suits the processor: MV_CPU_CLONES("avx2", "default") before the function. Empty where the
// compiler cannot do it, and in ThreadSanitizer builds, whose instrumented copy-picking code
// would run while the program is loaded, before the sanitizer's runtime is set up.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define MV_CPU_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#else
#define MV_CPU_CLONES(...)
#endif
