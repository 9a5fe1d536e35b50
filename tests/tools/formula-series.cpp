// formula-series: evaluates one calculation or condition over a price series and prints its
// value at every bar. Used to compare the built-ins against independent libraries.
//
//   formula-series PRICES.csv FORMULA
//
// PRICES.csv has the header "Date,Open,High,Low,Close,Volume,OpenInt" and one bar per line,
// dates as YYYYMMDD, oldest first. FORMULA is compiled once over those bars: as a calculation
// when it has no comparison and no conjunction (the value of the expression), else as a
// condition (1 or 0). The output is "Date,Value" and one line per bar; Value has 10 significant
// digits and is empty where the bar has no value. Exit status 0, or 1 with a message on
// standard error when the file cannot be read or the formula does not compile.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"

namespace {

using namespace mv;

bool ReadPrices(const char* path, std::vector<Prices>& bars, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = std::string("cannot open ") + path;
    return false;
  }
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (lineNumber == 1 && (line[0] < '0' || line[0] > '9')) continue;  // the header
    std::vector<std::string> fields;
    std::stringstream row(line);
    std::string field;
    while (std::getline(row, field, ',')) fields.push_back(field);
    if (fields.size() < 5) {
      error = "line " + std::to_string(lineNumber) + ": expected Date,Open,High,Low,Close,Volume,OpenInt";
      return false;
    }
    Prices bar;
    bar.date = static_cast<int32_t>(std::strtol(fields[0].c_str(), nullptr, 10));
    bar.open = std::strtod(fields[1].c_str(), nullptr);
    bar.high = std::strtod(fields[2].c_str(), nullptr);
    bar.low = std::strtod(fields[3].c_str(), nullptr);
    bar.close = std::strtod(fields[4].c_str(), nullptr);
    if (fields.size() > 5) bar.volume = static_cast<int32_t>(std::strtod(fields[5].c_str(), nullptr));
    if (fields.size() > 6) bar.openInterest = static_cast<int32_t>(std::strtod(fields[6].c_str(), nullptr));
    bars.push_back(bar);
  }
  return true;
}

int Compile(EvalContext* context, const std::string& formula, int calculation, ConditionNode*& root,
            char* message) {
  ManageEvalContext(context, kPoolRewind);
  ManageExpressionNodes(context, kPoolRewind);
  ManagePriceSourceItems(context, kPoolRewind);
  root = ManageEvalContext(context, kPoolNext);
  context->calculationMode = calculation;
  context->errorFlag = 0;
  context->errorText[0] = 0;
  return CompileFormula(formula, kCompileRun, message, root, context, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: formula-series PRICES.csv FORMULA\n");
    return 1;
  }
  std::vector<Prices> bars;
  std::string error;
  if (!ReadPrices(argv[1], bars, error)) {
    std::fprintf(stderr, "formula-series: %s\n", error.c_str());
    return 1;
  }
  if (bars.empty()) {
    std::fprintf(stderr, "formula-series: %s holds no bars\n", argv[1]);
    return 1;
  }
  RunSymbol symbol;
  symbol.prices = bars.data();
  symbol.barCount = static_cast<int32_t>(bars.size());
  EvalContext* context = CreateEvalContext();
  if (!context) {
    std::fprintf(stderr, "formula-series: no evaluation context\n");
    return 1;
  }
  context->symbol = &symbol;
  context->prices = bars.data();
  // A work series that cannot be had fails the evaluation that needs it.
  (void)ResizeWorkGlobal(context, symbol.barCount);

  const std::string formula = argv[2];
  char message[kErrorTextSize] = {};
  ConditionNode* root = nullptr;
  int calculation = 1;
  if (Compile(context, formula, 1, root, message) != 0) {
    // Not a calculation: a comparison or a conjunction makes it a condition.
    calculation = 0;
    if (Compile(context, formula, 0, root, message) != 0) {
      std::fprintf(stderr, "formula-series: %s\n", message);
      FreeEvalContext(context);
      return 1;
    }
  }
  ManageEvalContext(context, kConditionsSave);

  std::printf("Date,Value\n");
  for (int32_t bar = 0; bar < symbol.barCount; ++bar) {
    context->currentBar = bar;
    ManageEvalContext(context, kConditionsRestore);
    context->errorFlag = 0;
    double value = calculation ? EvaluateExpressionAtBar(bar, root->left, context, nullptr, 1)
                               : EvaluateConditionTree(root, context);
    if (context->errorFlag) {
      std::printf("%d,\n", bars[static_cast<size_t>(bar)].date);
    } else {
      std::printf("%d,%.10g\n", bars[static_cast<size_t>(bar)].date, value + 0.0);
    }
  }
  FreeEvalContext(context);
  return 0;
}
