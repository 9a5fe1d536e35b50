# Shared build rules. Each subsystem folder globs its own sources, so adding a file never
# means editing a list that other work also edits.

set(MV_WARNINGS -Wall -Wextra)

# In the fuzz build every library is instrumented too: libFuzzer then sees the coverage of the
# code under test, and AddressSanitizer catches a bad read inside it, not only in the target.
# Undefined behaviour stops the run like a crash, so its input is kept as an artifact.
if(MV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Without processor-feature copies every loop is built once, for any processor (core/CpuClones.h).
if(NOT MV_CPU_FEATURES)
  add_compile_definitions(MV_PLAIN_CPU)
endif()

if(TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# mv_add_library(<target> [DEPS <libs...>])
# Builds every .cpp of the calling folder (not its subfolders) into a static library whose
# headers are included from src/.
function(mv_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${MV_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# mv_add_test_dir(<name> [CUSTOM_MAIN] [LIBS <libs...>])
# One GoogleTest program per test folder, built from every .cpp in it; each test case is
# registered with CTest. Qt tests run headless. CUSTOM_MAIN: the folder brings its own main().
function(mv_add_test_dir name)
  cmake_parse_arguments(ARG "CUSTOM_MAIN" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target mv_tests_${name})
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${MV_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} mv_testsupport GTest::gtest GTest::gmock)
  if(NOT ARG_CUSTOM_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${target} PRIVATE
    MV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MV_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    MV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen LABELS ${name})
endfunction()

# mv_add_fuzzer(<name> <source> [LIBS <libs...>])
# A libFuzzer target, built only with -DMV_FUZZ=ON and clang; scripts/fuzz runs them briefly.
function(mv_add_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT MV_FUZZ)
    return()
  endif()
  add_executable(fuzz_${name} ${source})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
endfunction()

# mv_add_bench(<name> <source> [LIBS <libs...>])
function(mv_add_bench name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(bench_${name} ${source})
  target_compile_options(bench_${name} PRIVATE ${MV_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# mv_add_programs_from(<prefix> <adder>)
# Every <prefix><name>.cpp of the calling folder becomes one program through the function
# <adder>(<name> <source> LIBS ...), linking what the file's first line names after "links:",
# e.g. "// links: mv_core".
function(mv_add_programs_from prefix adder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${prefix}*.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "^${prefix}" "" name ${name})
    file(STRINGS ${src} first LIMIT_COUNT 1)
    string(REGEX MATCH "links:(.*)" _ "${first}")
    separate_arguments(libs UNIX_COMMAND "${CMAKE_MATCH_1}")
    cmake_language(CALL ${adder} ${name} ${src} LIBS ${libs})
  endforeach()
endfunction()
