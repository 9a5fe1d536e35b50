// links: mv_xbase
// Parses arbitrary texts as dBASE expressions over a small table. A malformed text must give
// an error code and a message; a parsed one must evaluate, give its key and a canonical text
// that parses back to the same canonical text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../db/xbase/MemoryRecords.h"
#include "db/xbase/Expression.h"

namespace {

using namespace mv::xbase;

// One record of every field type, with quotes in the text and a memo.
const test::MemoryRecords& Record() {
  static const test::MemoryRecords* record = [] {
    auto* r = new test::MemoryRecords({{"NAME", 'C', 12, 0}, {"N", 'N', 10, 2}, {"M", 'M', 10, 0},
                                       {"L", 'L', 1, 0}, {"D", 'D', 8, 0}, {"Z", 'N', 9, 0}});
    r->Add({"Trend's \"x\"", "-12.50", "memo 'text' \"here\"", "T", "20240315", "0"});
    return r;
  }();
  return *record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const test::MemoryRecords& record = Record();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Expression e;
  std::string error;
  int rc = Expression::Parse(text, record, e, &error);
  if (rc != 0) {
    if (error.empty() || e.valid()) std::abort();
    return 0;
  }
  Value v = e.Evaluate(record);
  (void)v;
  std::string key = e.Key(record);
  if (e.KeyLength() >= 0 && key.size() != static_cast<size_t>(e.KeyLength())) std::abort();
  (void)e.IsTrue(record);
  std::string canonical = e.Text();
  if (canonical.size() > 8192) return 0;  // beyond the parser's length limit
  Expression again;
  if (Expression::Parse(canonical, record, again, &error) != 0) std::abort();
  if (again.Text() != canonical) std::abort();
  return 0;
}
