# Shared build rules. Each subsystem folder globs its own sources, so adding a file never
# means editing a list that other work also edits.

set(MV_WARNINGS -Wall -Wextra -Werror=unused-result)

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

# Precompiled headers for the window libraries and the test programs, where Qt's widget headers
# and GoogleTest make up nearly all of what each file compiles (a 250-line test is 124,000 lines
# once GoogleTest is in, a 250-line dialog 157,000 with Qt's headers): each target compiles them
# once instead of once per file. The libraries below the windows build without them, so each
# still shows a missing include of its own; MV_PCH=OFF builds everything without them.
# g++ 12 gives false -Warray-bounds, -Wstringop-overflow and -Wstringop-overread warnings on
# std::string operations inlined into a file whose <string> comes from a precompiled header (the
# library header's own code, no longer seen as a system header's), so these targets build
# without those three warnings; a real access out of bounds is still caught when the tests run
# under AddressSanitizer.
option(MV_PCH "Precompile the common standard library, Qt and GoogleTest headers" ON)
option(MV_UNITY_TESTS "Compile each test program a few files to one compiler run" OFF)
option(MV_UNITY_LIBS "Compile each library a few files to one compiler run" OFF)
option(MV_TEST_EACH_CASE "Register every test case with CTest rather than a few shards per program" OFF)
set(MV_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
    <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(MV_PCH_QT <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDialogButtonBox>
    <QGridLayout> <QGroupBox> <QHBoxLayout> <QLabel> <QLineEdit> <QListWidget> <QMdiArea>
    <QMdiSubWindow> <QPainter> <QPushButton> <QRadioButton> <QTabWidget> <QTimer>
    <QVBoxLayout> <QWidget>)
set(MV_PCH_TEST <gtest/gtest.h>)
set(mv_pch_warnings -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)

# mv_use_pch(<target> [QT] [TEST])
function(mv_use_pch target)
  cmake_parse_arguments(ARG "QT;TEST" "" "" ${ARGN})
  if(NOT MV_PCH)
    return()
  endif()
  set(headers ${MV_PCH_STD})
  if(ARG_QT)
    list(APPEND headers ${MV_PCH_QT})
  endif()
  if(ARG_TEST)
    list(APPEND headers ${MV_PCH_TEST})
  endif()
  # One precompiled header per kind, compiled once by a small holder target and reused by every
  # target of that kind: compiling it per target cost about a seventh of a fresh build.
  set(kind std)
  if(ARG_QT)
    string(APPEND kind _qt)
  endif()
  if(ARG_TEST)
    string(APPEND kind _test)
  endif()
  set(holder mv_pch_${kind})
  if(NOT TARGET ${holder})
    set(source ${PROJECT_BINARY_DIR}/mv_pch_holder.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// Compiles nothing: its target only holds a precompiled header.\n")
    endif()
    add_library(${holder} OBJECT ${source})
    # What decides whether the header can be used: the same position-independence (Qt's
    # libraries ask for -fPIC, the plain test programs do not) and the same include folders.
    if(ARG_QT)
      find_package(Qt6 REQUIRED COMPONENTS Widgets)
      target_link_libraries(${holder} PRIVATE Qt6::Widgets)
    endif()
    if(ARG_TEST)
      target_link_libraries(${holder} PRIVATE GTest::gtest)
    endif()
    target_precompile_headers(${holder} PRIVATE ${headers})
    target_compile_options(${holder} PRIVATE ${MV_WARNINGS} ${mv_pch_warnings})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
  target_compile_options(${target} PRIVATE ${mv_pch_warnings})
endfunction()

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
  # MV_UNITY_LIBS: the sanitizer build compiles a library's files eight to a run (see
  # scripts/test), so file-local names are unique within a library. The window libraries are
  # left out: their precompiled Qt headers already spare most of the parsing.
  if(target MATCHES "_ui$")
    mv_use_pch(${target} QT)
  elseif(MV_UNITY_LIBS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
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
  # MV_UNITY_TESTS: compile the folder's files a few to one compiler run (the sanitizer build).
  if(MV_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} mv_testsupport GTest::gtest GTest::gmock)
  if(NOT ARG_CUSTOM_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  if(name MATCHES "_ui$")
    mv_use_pch(${target} QT TEST)
  else()
    mv_use_pch(${target} TEST)
  endif()
  target_compile_definitions(${target} PRIVATE
    MV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MV_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    MV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Every test program runs its own tests in a few shards, each one process: starting a process
  # per test case cost far more than the cases themselves (most take a few milliseconds), above
  # all under the sanitizers. A listener of tests/support puts the program-wide state back after
  # each case, so a case sees what it would see alone. MV_TEST_EACH_CASE registers every case
  # with CTest instead, for `ctest -R <case>`.
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/CaseIsolation.cpp)
  if(MV_TEST_EACH_CASE)
    gtest_discover_tests(${target}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen LABELS ${name})
  else()
    list(LENGTH sources files)
    math(EXPR shards "(${files} + 2) / 3")
    if(shards LESS 2)
      set(shards 2)
    elseif(shards GREATER 8)
      set(shards 8)
    endif()
    math(EXPR last "${shards} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}/${shard} COMMAND ${target})
      set_tests_properties(${name}/${shard} PROPERTIES
        LABELS ${name}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard};GTEST_BRIEF=1")
    endforeach()
  endif()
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
