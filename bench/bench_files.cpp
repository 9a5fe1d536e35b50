// links: mv_core
// Costs of the file helpers that run on every price-file access and every logged event.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/Dates.h"
#include "core/Files.h"
#include "core/IniFile.h"
#include "core/LogFile.h"

namespace {

std::string MakeTempFolder() {
  std::string templ = (std::filesystem::temp_directory_path() / "mvbench-XXXXXX").string();
  if (!mkdtemp(templ.data())) std::abort();
  return templ + "/";
}

void BM_DayNumberRoundTrip(benchmark::State& state) {
  mv::DayNumber n = mv::DateIntToDayNumber(19000101);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mv::DateIntToDayNumber(mv::DayNumberToDateInt(n)));
    if (++n > 800000) n = 700000;
  }
}
BENCHMARK(BM_DayNumberRoundTrip);

// Open (with its lock), read 28 bytes, close: the pattern of a price-file reader.
void BM_OpenFileSharedRead(benchmark::State& state) {
  std::string folder = MakeTempFolder();
  std::string path = folder + "1.prc";
  {
    mv::FilePtr f = mv::OpenFileShared(path, "wb", mv::ShareMode::DenyAll);
    std::fwrite(std::string(104 + 28 * 1000, 'x').data(), 1, 104 + 28 * 1000, f.get());
  }
  char buf[28];
  for (auto _ : state) {
    mv::FilePtr f = mv::OpenFileShared(path, "rb", mv::ShareMode::DenyWrite);
    benchmark::DoNotOptimize(std::fread(buf, 1, sizeof buf, f.get()));
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OpenFileSharedRead);

// One event line appended (open exclusively, write, close).
void BM_LogFileWrite(benchmark::State& state) {
  std::string folder = MakeTempFolder();
  mv::LogFile log;
  mv::LogFileOpen(log, folder + "Events.txt", 1, 5);
  log.writeFlags = 1;
  for (auto _ : state) mv::LogFileWriteFlags(log, 1, "Job started: Strategy 12 over sector Technology");
  mv::LogFileClose(log);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogFileWrite);

// An INI file of 50 keys in the folder.
std::string MakeIniOf50Keys(const std::string& folder) {
  std::string path = folder + "Morvelandium.ini";
  // Best effort: a key that cannot be written reads back as its default.
  for (int i = 0; i < 50; ++i)
    (void)mv::WriteIniValue(path, "Morvelandium", "Key" + std::to_string(i), "value");
  return path;
}

// One setting written to an INI file of 50 keys (lock, read, rewrite, fsync, rename).
void BM_IniWrite(benchmark::State& state) {
  std::string folder = MakeTempFolder();
  std::string path = MakeIniOf50Keys(folder);
  int i = 0;
  for (auto _ : state) (void)mv::WriteIniValue(path, "Morvelandium", "Key25", std::to_string(i++));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_IniWrite);

void BM_IniRead(benchmark::State& state) {
  std::string folder = MakeTempFolder();
  std::string path = MakeIniOf50Keys(folder);
  for (auto _ : state) benchmark::DoNotOptimize(mv::ReadIniValue(path, "Morvelandium", "Key49"));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_IniRead);

}  // namespace

BENCHMARK_MAIN();
