// links: mv_formula mv_prices mv_db mv_core
// Any formula text given to the compiler ends in success or in a refusal with a message: no
// crash, no read past the text or a buffer, and the error flag, the message and the result
// agree. The first byte chooses verify or run mode and a calculation; the rest is the formula.
//
// Texts are kept below 1,500 characters: every if(), hadalert(), valuewhen() and dayssince()
// condition owns a child context with buffers for 10,000 bars, and a long text of nested or
// repeated conditions would measure only memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formula/Compile.h"

namespace {

struct Fixture {
  std::vector<mv::Prices> bars;
  mv::RunSymbol symbol;
  mv::EvalContext* context = nullptr;
  Fixture() : bars(40) {
    for (size_t i = 0; i < bars.size(); ++i) {
      bars[i].date = 20240101 + static_cast<int32_t>(i);
      bars[i].open = 10 + static_cast<double>(i % 7);
      bars[i].close = 10 + static_cast<double>(i % 5);
      bars[i].high = 20;
      bars[i].low = 5;
      bars[i].volume = 100;
    }
    symbol.prices = bars.data();
    symbol.barCount = static_cast<int32_t>(bars.size());
    context = mv::CreateEvalContext();
    context->symbol = &symbol;
    context->prices = bars.data();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1500) return 0;
  static Fixture fixture;
  mv::EvalContext* context = fixture.context;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int mode = data[0] & 1;
  context->calculationMode = (data[0] >> 1) & 1;
  context->stringKind = (data[0] >> 2) % 3;
  mv::ManageEvalContext(context, mv::kPoolRewind);
  mv::ManageExpressionNodes(context, mv::kPoolRewind);
  mv::ManagePriceSourceItems(context, mv::kPoolRewind);
  context->callCounter = 0;
  mv::ConditionNode* root = mv::ManageEvalContext(context, mv::kPoolNext);
  char message[mv::kErrorTextSize];
  std::memset(message, 'x', sizeof message);
  const int result = mv::CompileFormula(text, mode, message, root, context, 1);
  if (std::memchr(message, 0, sizeof message) == nullptr) std::abort();
  if (result != 0 && result != 1 && result != -1) std::abort();
  if (result == 0 && (context->errorFlag || message[0])) std::abort();
  if (result != 0 && (!context->errorFlag || message[0] == 0 || std::strcmp(message, context->errorText) != 0)) {
    std::abort();
  }
  if (result == 0) {
    std::string back;
    mv::FormatConditionTree(root, back);
  }
  return 0;
}
