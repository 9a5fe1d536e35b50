// links: mv_xbase
// Parses arbitrary texts as dBASE expressions over a small table. A malformed text must give
// an error code and a message; a parsed one must evaluate, give its key and a canonical text
// that parses back to the same canonical text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "db/xbase/Expression.h"

namespace {

using namespace mv::xbase;

class OneRecord : public RecordSource {
 public:
  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  int FieldIndex(std::string_view name) const override {
    for (size_t i = 0; i < fields_.size(); ++i) {
      const std::string& f = fields_[i].name;
      if (f.size() != name.size()) continue;
      bool same = true;
      for (size_t k = 0; k < f.size() && same; ++k) {
        char c = name[k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        same = c == f[k];
      }
      if (same) return static_cast<int>(i);
    }
    return -1;
  }
  const FieldInfo& Field(int index) const override { return fields_[index]; }
  std::string_view RawField(int index) const override { return raw_[index]; }
  std::string MemoText(int) const override { return "memo 'text' \"here\""; }
  bool Deleted() const override { return false; }

 private:
  std::vector<FieldInfo> fields_ = {{"NAME", 'C', 12, 0}, {"N", 'N', 10, 2}, {"M", 'M', 10, 0},
                                    {"L", 'L', 1, 0},     {"D", 'D', 8, 0},  {"Z", 'N', 9, 0}};
  std::vector<std::string> raw_ = {"Trend's \"x\" ", "  -12.50  ", "         1", "T", "20240315",
                                   "        0"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const OneRecord record;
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
