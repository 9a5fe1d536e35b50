// links: mv_xbase
// Opens a table made of fuzzed data, index and memo files, then reads every record and memo,
// walks and seeks every tag and appends a record. Damage must be reported, never followed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "db/xbase/Engine.h"

namespace {

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

void Exercise(mv::xbase::CODE4& code, const std::string& path) {
  using namespace mv::xbase;
  DATA4* data = d4open(&code, path.c_str());
  if (!data) return;
  const long count = d4recCountDo2(data);
  for (long r = 1; r <= count && r <= 2000; ++r) {
    if (d4go(data, r) != 0) break;
    for (int j = 1; j <= d4numFields(data); ++j) {
      FIELD4* f = d4fieldJ(data, j);
      f4str(f);
      f4memoStr(f);
      f4double(f);
    }
  }
  for (const auto& tag : data->tags) {
    d4tagSelect(data, tag.get());
    int steps = 0;
    for (int rc = d4top(data); rc == 0 && steps < 5000; rc = d4skip(data, 1)) ++steps;
    for (int rc = d4bottom(data); rc == 0 && steps < 10000; rc = d4skip(data, -1)) ++steps;
    d4seek(data, "A");
    d4seekDouble(data, 1);
    d4seekNext(data, "A");
  }
  if (d4appendStart(data, 0) == 0) {
    for (int j = 1; j <= d4numFields(data); ++j) f4assign(d4fieldJ(data, j), "7");
    d4append(data);
  }
  d4close(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/fuzz_xbase_XXXXXX";
    const char* made = mkdtemp(tmpl);
    return std::string(made ? made : "/tmp") + "/";
  }();
  if (size < 4) return 0;
  // Two little-endian lengths split the input into the data, index and memo files.
  size_t dbf_len = (data[0] | (data[1] << 8)) % (size - 4 + 1);
  size_t cdx_len = (data[2] | (data[3] << 8)) % (size - 4 - dbf_len + 1);
  const uint8_t* p = data + 4;
  const std::string base = dir + "t";
  WriteFile(base + ".dbf", p, dbf_len);
  WriteFile(base + ".cdx", p + dbf_len, cdx_len);
  WriteFile(base + ".fpt", p + dbf_len + cdx_len, size - 4 - dbf_len - cdx_len);
  mv::xbase::CODE4 code;
  mv::xbase::code4initLow(&code, nullptr, 0, 0, 0);
  code.autoOpen = 1;
  Exercise(code, base + ".dbf");
  code.autoOpen = 0;
  Exercise(code, base + ".dbf");
  mv::xbase::code4initUndo(&code);
  return 0;
}
