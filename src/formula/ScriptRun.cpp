// Running script custom formulas: the first pass that compiles and runs a script, the cached
// compiled form and its later runs, and the routine of formula id 167. See Scripts.h.
#include <algorithm>
#include <utility>
#include <cstring>

#include "core/JobControl.h"
#include "core/LookupCache.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "formula/BuiltinSupport.h"
#include "formula/Compile.h"
#include "formula/Evaluate.h"
#include "formula/Scripts.h"
#include "formula/UserLibraries.h"

namespace mv {

// ---- Statements own their contexts ----

ScriptStatement::ScriptStatement(ScriptStatement&& other) noexcept { *this = std::move(other); }

ScriptStatement& ScriptStatement::operator=(ScriptStatement&& other) noexcept {
  if (this == &other) return *this;
  FreeEvalContext(context);
  kind = other.kind;
  variable = std::move(other.variable);
  op = other.op;
  text = std::move(other.text);
  context = std::exchange(other.context, nullptr);
  root = std::exchange(other.root, nullptr);
  valueMode = other.valueMode;
  body = std::move(other.body);
  bodyText = std::move(other.bodyText);
  return *this;
}

ScriptStatement::~ScriptStatement() { FreeEvalContext(context); }

// The variable table owns its keys and payloads (the series are in `storage`).
CompiledScript::~CompiledScript() { variables.HashTableClear(); }

void DeleteCompiledScripts(HashTable<Etype>* cache) {
  if (!cache) return;
  int32_t position = 0, end = 0;
  for (HashCell<Etype>* cell = cache->HashTableNext(position, end); !end; cell = cache->HashTableNext(position, end)) {
    CompiledScript* script = nullptr;
    if (cell->payload) std::memcpy(&script, cell->payload, sizeof script);
    delete script;
  }
  cache->HashTableClear();
}

namespace {

// ---- Variables ----

Values* FindVariable(CompiledScript& script, const std::string& name) {
  HashCell<Etype>* cell = script.variables.HashTableFindNoCase(name.c_str());
  if (!script.variables.HashTableWasFound() || !cell->payload) return nullptr;
  Values* series = nullptr;
  std::memcpy(&series, cell->payload, sizeof series);
  return series;
}

// The variable's series, created with every cell zero when missing; null when it cannot be had.
Values* VariableSeries(CompiledScript& script, const std::string& name) {
  if (Values* series = FindVariable(script, name)) return series;
  auto cells = std::unique_ptr<Values[]>(new (std::nothrow) Values[static_cast<size_t>(script.length)]());
  if (!cells) return nullptr;
  Values* series = cells.get();
  if (CacheInsertHeld(script.variables, ToLowerAscii(name), &series, sizeof series) != 1) return nullptr;
  script.storage.push_back(std::move(cells));
  return series;
}

// ---- Statement contexts ----

// Gives a statement's context the calling context's shared fields, work series for `bars`
// bars and a clear error flag.
void ShareCallingFields(EvalContext* child, EvalContext* caller, int32_t bars) {
  child->symbol = caller->symbol;
  child->symbolList = caller->symbolList;
  child->prices = caller->prices;
  child->requiredDate = caller->requiredDate;
  child->numSymbolsMode = caller->numSymbolsMode;
  child->numSymbolsWindow = caller->numSymbolsWindow;
  child->usedCustomFormulas = caller->usedCustomFormulas;
  for (int i = 0; i < 3; ++i) child->makerWords[i] = caller->makerWords[i];
  // A work series that cannot be had fails the evaluation that needs it.
  (void)ResizeWorkGlobal(child, bars);
  child->errorFlag = 0;
}

EvalContext* MakeStatementContext(EvalContext* caller, CompiledScript& script, int32_t bars) {
  EvalContext* child = MakeChildContext(caller);
  if (!child) return nullptr;
  ShareCallingFields(child, caller, bars);
  child->scriptVariables = &script.variables;
  child->ownerContext = caller->ownerContext ? caller->ownerContext : caller;
  child->prevAllowed = 1;
  child->stringKind = 1;
  return child;
}

// Before a compiled statement runs again: the calling context's fields, and its formula calls
// recomputed over the current variables and prices. 0, or 1 with the caller's error set.
int PrepareStatement(ScriptStatement& statement, EvalContext* caller, int32_t bars) {
  EvalContext* child = statement.context;
  ShareCallingFields(child, caller, bars);
  ManagePriceSourceItems(child, kSourcesReloadWithSubConditions);
  if (child->errorFlag) {
    SetInterpreterError(child->errorText, caller);
    return 1;
  }
  return 0;
}

// Whether a compiled right-hand side is a plain expression: one condition, compared with "<>"
// against the "0" the compiler supplies when no comparison was written.
bool IsPlainExpression(const ConditionNode* root, std::string_view rhs) {
  auto* node = const_cast<ConditionNode*>(root);
  return node->comparison == kCompareNotEqual && std::string_view(node->rightText) == "0" &&
         !LinkListFirst(node->andList) && !LinkListFirst(node->orList) && rhs.find("<>") == std::string_view::npos &&
         node->left;
}

// Compiles a statement's right-hand side (or a loop's condition) in run mode in a new statement
// context. 0, or 1 with the compiler's text in `message`.
int CompileStatement(ScriptStatement& statement, EvalContext* caller, CompiledScript& script, int32_t bars,
                     std::string& message) {
  statement.context = MakeStatementContext(caller, script, bars);
  if (!statement.context) {
    message = "variables buffer overflow";
    return 1;
  }
  statement.root = ManageEvalContext(statement.context, kPoolNext);
  char compileError[kErrorTextSize] = {};
  if (!statement.root || CompileFormula(statement.text, kCompileRun, compileError, statement.root, statement.context, 1)) {
    message = compileError[0] ? compileError : statement.context->errorText;
    return 1;
  }
  ManageEvalContext(statement.context, kConditionsSave);
  statement.valueMode = statement.kind == kStatementAssignment && IsPlainExpression(statement.root, statement.text);
  return 0;
}

// Runs an assignment over all bars. 0, or 1 when the variable cannot be had.
int RunAssignment(ScriptStatement& statement, CompiledScript& script, int32_t bars, EvalContext* caller) {
  Values* target = VariableSeries(script, statement.variable);
  if (!target) {
    SetInterpreterError("variables buffer overflow", caller);
    return 1;
  }
  EvalContext* c = statement.context;
  double previous = 0;
  for (int32_t i = 0; i < bars; ++i) {
    c->errorFlag = 0;
    c->prevValue = previous;
    c->currentBar = i;
    double v;
    if (statement.valueMode) {
      v = EvaluateExpressionAtBar(i, statement.root->left, c, nullptr, 1);
    } else {
      ManageEvalContext(c, kConditionsRestore);
      c->errorFlag = 0;
      v = EvaluateConditionTree(statement.root, c) > 0 ? 1.0 : 0.0;
    }
    Values& cell = target[i];
    switch (statement.op) {
      case kAssignAdd: cell.value += v; break;
      case kAssignSubtract: cell.value -= v; break;
      case kAssignMultiply: cell.value *= v; break;
      case kAssignDivide: cell.value = SafeDivide(cell.value, v); break;
      default: cell.value = v; break;
    }
    cell.valid = c->errorFlag ? 0 : kValueValid;
    previous = statement.op == kAssignDivide ? cell.value : v;
  }
  return 0;
}

// Evaluates the call's argument k (from 1) at every bar into the parameter's variable.
int BindParameter(FormulaCall& call, CompiledScript& script, const std::string& variable, int k, EvalContext* c) {
  Values* series = VariableSeries(script, variable);
  if (!series) {
    SetInterpreterError("variables buffer overflow", c);
    return 1;
  }
  ExpressionNode* argument = k <= kFormulaParams ? call.params[k - 1] : nullptr;
  for (int32_t i = 0; i < call.barCount; ++i) {
    c->errorFlag = 0;
    series[i].value = EvaluateParameterAtBar(i, argument, c);
    series[i].valid = c->errorFlag ? 0 : kValueValid;
  }
  c->errorFlag = 0;
  return 0;
}

// Runs a loop: its condition is read at bar 0 before every round, and each round runs the whole
// body over all bars. Body statements are compiled in the round that first reaches them.
// `firstPass` selects the texts of the first pass's errors. 0, or 1 with the caller's error set.
int RunLoop(ScriptStatement& loop, CompiledScript& script, FormulaCall& call, EvalContext* caller, bool firstPass) {
  const int32_t bars = call.barCount;
  std::string message;
  if (!loop.context) {
    if (CompileStatement(loop, caller, script, bars, message)) {
      SetInterpreterErrorF(caller, "Error in While Loop Formula %s: %s", loop.text.c_str(), message.c_str());
      return 1;
    }
  } else {
    ShareCallingFields(loop.context, caller, bars);
  }
  for (int64_t round = 0;; ++round) {
    EvalContext* c = loop.context;
    ManageEvalContext(c, kConditionsRestore);
    c->currentBar = 0;
    c->errorFlag = 0;
    const int holds = EvaluateConditionTree(loop.root, c);
    if (holds < 0) {
      if (firstPass) {
        SetInterpreterErrorF(caller, "Error running While Loop Formula %s: %s", loop.text.c_str(), c->errorText);
      } else {
        SetInterpreterErrorF(caller, "Error running While Loop in Custom Formula: %s", c->errorText);
      }
      return 1;
    }
    if (holds == 0) return 0;
    if (round >= kMaxLoopRounds) {
      SetInterpreterErrorF(caller, "The while-loop of Custom Formula %s was stopped after %lld rounds.",
                           script.name.c_str(), static_cast<long long>(kMaxLoopRounds));
      return 1;
    }
    if (JobStopRequested.load(std::memory_order_relaxed)) {
      SetInterpreterErrorF(caller, "The while-loop of Custom Formula %s was stopped because the job is stopping.",
                           script.name.c_str());
      return 1;
    }
    for (size_t b = 0; b < loop.bodyText.size(); ++b) {
      if (b >= loop.body.size()) {
        ScriptAssignment assignment;
        std::string error;
        if (ParseScriptAssignment(loop.bodyText[b], false, assignment, error)) {
          SetInterpreterError(error.c_str(), caller);
          return 1;
        }
        ScriptStatement body;
        body.variable = assignment.variable;
        body.op = assignment.op;
        body.text = assignment.rhs;
        if (CompileStatement(body, caller, script, bars, message)) {
          SetInterpreterErrorF(caller, "Error in Custom Formula %s: %s", script.name.c_str(), message.c_str());
          return 1;
        }
        loop.body.push_back(std::move(body));
      } else if (PrepareStatement(loop.body[b], caller, bars)) {
        return 1;
      }
      if (RunAssignment(loop.body[b], script, bars, caller)) return 1;
    }
  }
}

// Copies the formula variable's cells into the call's output series. False when the variable
// does not exist.
[[nodiscard]] bool CopyResult(FormulaCall& call, CompiledScript& script) {
  Values* result = FindVariable(script, script.name);
  if (!result) return false;
  std::memcpy(OutputSeries(call), result, sizeof(Values) * static_cast<size_t>(call.barCount));
  return true;
}

struct LoopText {
  std::string condition;
  std::vector<std::string> body;
};

// The first pass: reads the script, compiles and runs each statement as it comes. 0 with the
// compiled script, or 1 with the context's error set.
int CompileAndRun(FormulaCall& call, EvalContext* context, const std::string& name,
                  std::unique_ptr<CompiledScript>& out) {
  CachedCustomFormula cached{};
  LookupCustomFormula(name, cached);
  const std::string_view stored(cached.record.name, strnlen(cached.record.name, sizeof cached.record.name));
  if (stored.empty() || !EqualsNoCase(stored, name)) {
    SetInterpreterErrorF(context, "Unable to locate script for Custom Formula: %s", name.c_str());
    return 1;
  }
  std::string text(cached.record.script, strnlen(cached.record.script, sizeof cached.record.script));
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  strmacro(text, "$cursector", context->currentSector);

  auto script = std::make_unique<CompiledScript>();
  script->name = name;
  script->length = std::max({call.barCount, context->workGlobalLength, 1});
  const std::string formulaKey = ToLowerAscii(name);
  const int32_t bars = call.barCount;
  std::vector<LoopText> loops;
  bool assigned = false;
  int32_t position = -1;
  std::string statement, error, message;
  while (NextScriptStatement(text, position, statement) == 0) {
    if (IsLoopHeader(statement)) {
      std::string condition = statement.substr(statement.find('(') + 1);
      while (!condition.empty() && condition.back() == ' ') condition.pop_back();
      if (!condition.empty() && condition.back() == ')') condition.pop_back();
      loops.push_back({condition, {}});
      continue;
    }
    if (statement.front() == '}') {
      if (loops.empty()) {
        SetInterpreterErrorF(context, "End statement has no associated While Loop in Custom Formula %s.", name.c_str());
        return 1;
      }
      ScriptStatement loop;
      loop.kind = kStatementLoop;
      loop.text = std::move(loops.back().condition);
      loop.bodyText = std::move(loops.back().body);
      loops.pop_back();
      if (RunLoop(loop, *script, call, context, true)) return 1;
      script->statements.push_back(std::move(loop));
      continue;
    }
    ScriptAssignment assignment;
    if (ParseScriptAssignment(statement, false, assignment, error)) {
      SetInterpreterError(error.c_str(), context);
      return 1;
    }
    if (!loops.empty()) {
      loops.back().body.push_back(statement);
      continue;
    }
    if (IsParameterDeclaration(assignment.rhs)) {
      std::string label;
      // The message of a failure is in `error`.
      (void)ParseParameterLabel(assignment.rhs, static_cast<int>(script->labels.size()) + 1, label, error);
      script->labels.push_back(label);
      script->paramVariables.push_back(assignment.variable);
      if (BindParameter(call, *script, assignment.variable, static_cast<int>(script->labels.size()), context)) return 1;
      continue;
    }
    ScriptStatement assign;
    assign.variable = assignment.variable;
    assign.op = assignment.op;
    assign.text = assignment.rhs;
    if (CompileStatement(assign, context, *script, bars, message)) {
      SetInterpreterErrorF(context, "Error in Custom Formula %s: %s", name.c_str(), message.c_str());
      return 1;
    }
    if (RunAssignment(assign, *script, bars, context)) return 1;
    if (ToLowerAscii(assign.variable) == formulaKey) assigned = true;
    script->statements.push_back(std::move(assign));
  }
  // A variable that does not exist leaves the output series empty.
  (void)CopyResult(call, *script);
  if (!assigned) {
    SetInterpreterErrorF(context, "The Custom Formula %s always returns zero since no assignment is made into variable %s.",
                         name.c_str(), name.c_str());
    return 1;
  }
  out = std::move(script);
  return 0;
}

}  // namespace

int GrowScriptVariables(CompiledScript& script, int32_t bars) {
  if (bars <= script.length) return 0;
  script.variables.HashTableClear();
  script.storage.clear();
  script.length = bars;
  return 1;
}

int RunCompiledScript(FormulaCall& call, EvalContext* context, CompiledScript& script) {
  const int32_t bars = call.barCount;
  // Each run starts from zeroed variables, so that a compound assignment gives a symbol the
  // same result whatever ran before it in this context.
  for (const std::unique_ptr<Values[]>& cells : script.storage) {
    std::memset(cells.get(), 0, sizeof(Values) * static_cast<size_t>(script.length));
  }
  for (size_t k = 0; k < script.paramVariables.size(); ++k) {
    if (BindParameter(call, script, script.paramVariables[k], static_cast<int>(k) + 1, context)) return 1;
  }
  for (ScriptStatement& statement : script.statements) {
    if (statement.kind == kStatementLoop) {
      if (RunLoop(statement, script, call, context, false)) return 1;
      continue;
    }
    if (PrepareStatement(statement, context, bars)) return 1;
    if (RunAssignment(statement, script, bars, context)) return 1;
  }
  // A variable that does not exist leaves the output series empty.
  (void)CopyResult(call, script);
  return 0;
}

int RunFormulaScript(FormulaCall& call, EvalContext* context) {
  const std::string name(call.name, strnlen(call.name, sizeof call.name));
  const std::string key = ToLowerAscii(name);
  EvalContext* owner = context->ownerContext ? context->ownerContext : context;
  if (!owner->scriptFormulaCache) owner->scriptFormulaCache = new HashTable<Etype>;
  HashTable<Etype>& cache = *owner->scriptFormulaCache;

  ScriptCallChain chain(name);
  if (chain.refused) {
    SetInterpreterError(chain.message.c_str(), context);
    return 1;
  }
  CompiledScript* script = nullptr;
  HashCell<Etype>* cell = cache.HashTableFind(key.c_str());
  if (cache.HashTableWasFound() && cell->payload) std::memcpy(&script, cell->payload, sizeof script);
  if (script && GrowScriptVariables(*script, call.barCount)) {
    // Its statements read the dropped series: compile it anew for the longer symbol.
    delete script;
    script = nullptr;
    cache.HashTableRemoveKeyFree(key.c_str());
  }
  if (script) return RunCompiledScript(call, context, *script);

  std::unique_ptr<CompiledScript> compiled;
  if (CompileAndRun(call, context, name, compiled)) return 1;
  CompiledScript* kept = compiled.release();
  if (CacheInsertHeld(cache, key, &kept, sizeof kept) != 1) delete kept;
  return 0;
}

int CallScriptFormula(FormulaCall& call) {
  EvalContext* c = call.context;
  const std::string name(call.name, strnlen(call.name, sizeof call.name));
  int result = 0;
  if (call.mode & kModeDescribe) {
    ResetParamDescription(call.paramInfo);
    FormulaParamInfo& info = *call.paramInfo;
    info.formulaId = kScriptFormulaToken;
    info.resultType = kTypeNumber;
    info.nodeKind = kNodeFormula;
    info.paramCount = std::clamp(GetCustomFormulaParamCount(name), 0, kScriptMaxParams);
    for (int k = 0; k < info.paramCount; ++k) {
      const std::string label = "parm" + std::to_string(k + 1);
      DescribeParam(info, k, kTypeNumber, label.c_str(), kNoBound, kNoBound, false);
    }
    std::string error;
    if (CheckFormulaScript(name, c, nullptr, error, nullptr) != 0) {
      SetInterpreterError(error.c_str(), c);
      result = 1;
    }
  }
  RecordUsedCustomFormula(c, name);
  if (!(call.mode & kModeCompute)) return result;
  if (RunFormulaScript(call, c) != 0) {
    c->errorFlag = 1;
    return 1;
  }
  return result;
}

}  // namespace mv
