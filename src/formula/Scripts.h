// Script custom formulas: short programs of assignments, parameter declarations and while-loops
// whose right-hand sides are formula expressions. The result of a script is the series left in
// the variable that bears the formula's own name.
//
// Statements end at ";" outside double quotes; a loop header ends at its "{" and its body at a
// "}" statement. A statement of blanks only ends the script. Each variable is a series of cells
// over the bars; every statement is evaluated bar by bar over the whole series, and a loop runs
// its whole body over all bars each round, for as long as its condition (read at bar 0) holds.
//
// CheckFormulaScript verifies a script without running it. RunFormulaScript compiles a script
// and runs it in one pass the first time a context calls it, and keeps the compiled form in the
// owner context's scriptFormulaCache; later calls only re-run the compiled statements.
//
// Bounds: a loop ends with an error after kMaxLoopRounds rounds or when the running job is
// asked to stop; a script that calls itself, directly or through other scripts, is refused
// with the chain of calls in the error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/HashTable.h"
#include "formula/FormulaCall.h"

namespace mv {

constexpr size_t kScriptVariableNameMax = 50;
constexpr size_t kScriptLabelMax = 15;
constexpr int32_t kScriptMaxParams = 10;
constexpr size_t kScriptStatementMax = 4096;
constexpr int64_t kMaxLoopRounds = 1000000;

// Assignment operators.
constexpr int32_t kAssign = 0;
constexpr int32_t kAssignAdd = 1;
constexpr int32_t kAssignSubtract = 2;
constexpr int32_t kAssignMultiply = 3;
constexpr int32_t kAssignDivide = 4;

// Statement kinds.
constexpr int32_t kStatementAssignment = 1;
constexpr int32_t kStatementLoop = 3;

struct ScriptStatement {
  int32_t kind = kStatementAssignment;
  std::string variable;
  int32_t op = kAssign;
  std::string text;  // the right-hand side, or the loop's condition
  EvalContext* context = nullptr;  // holds the compiled right-hand side or condition
  ConditionNode* root = nullptr;
  bool valueMode = true;  // the right-hand side is an expression (not a comparison)
  std::vector<ScriptStatement> body;  // a loop's statements, compiled in its first round
  std::vector<std::string> bodyText;  // a loop's statements as written

  ScriptStatement() = default;
  ScriptStatement(ScriptStatement&& other) noexcept;
  ScriptStatement& operator=(ScriptStatement&& other) noexcept;
  ~ScriptStatement();
};

struct CompiledScript {
  std::string name;
  std::vector<std::string> labels;          // per parameter, its label
  std::vector<std::string> paramVariables;  // per parameter, its variable
  HashTable<Etype> variables;               // lower-case name -> Values* (the series)
  std::vector<std::unique_ptr<Values[]>> storage;
  int32_t length = 0;  // cells per variable

  CompiledScript() = default;
  ~CompiledScript();
  CompiledScript(const CompiledScript&) = delete;
  CompiledScript& operator=(const CompiledScript&) = delete;
  // Last, so that the statements' contexts go before the variables they read.
  std::vector<ScriptStatement> statements;  // in the order in which they run
};

// ---- Reading statements (shared by the checker and the runner) ----

// The next statement of a stripped script, trimmed; empty statements are skipped. 0 when one
// was read, 1 at the end of the script (also at a statement of blanks only).
int NextScriptStatement(std::string_view text, int32_t& position, std::string& statement);
// A statement that opens a loop: "while" and "(", blanks allowed between.
bool IsLoopHeader(std::string_view statement);
// An assignment split into its variable, operator and right-hand side. 0 when the statement
// has an "=" and its variable name passes the name rules (the reserved-name rule only with
// `reservedNames`); else 1 with the message in `error`.
struct ScriptAssignment {
  std::string variable;
  int32_t op = kAssign;
  std::string rhs;
};
int ParseScriptAssignment(std::string_view statement, bool reservedNames, ScriptAssignment& out, std::string& error);
// A right-hand side that declares a parameter: "parameter" and "(", blanks allowed between.
bool IsParameterDeclaration(std::string_view rhs);
// The label of a parameter declaration (declaration number k from 1). 0, or 1 with the
// checker's message in `error`.
[[nodiscard]] int ParseParameterLabel(std::string_view rhs, int k, std::string& label, std::string& error);

// ---- The recursion guard ----

// Marks a script as being checked or run on this thread for its lifetime. `refused` is set,
// with the chain in `message`, when the script is already on the chain.
class ScriptCallChain {
 public:
  explicit ScriptCallChain(std::string_view name);
  ~ScriptCallChain();
  ScriptCallChain(const ScriptCallChain&) = delete;
  ScriptCallChain& operator=(const ScriptCallChain&) = delete;
  bool refused = false;
  std::string message;
};

// ---- Checking and running ----

// Verifies a script: `script` is the text to check (null: the stored script of `name`);
// `compileContext` the context to compile in (null: a temporary one). Returns 0 when it is
// sound (also when `context`'s cache already holds it compiled), else 1 with the message in
// `error`.
[[nodiscard]] int CheckFormulaScript(std::string_view name, EvalContext* context, const char* script,
                                     std::string& error, EvalContext* compileContext);

// Runs the script of the call's custom formula over the call's bars into the call's output
// series. 0, or 1 with the message in the context's errorText.
[[nodiscard]] int RunFormulaScript(FormulaCall& call, EvalContext* context);
// Runs a compiled script. As RunFormulaScript.
int RunCompiledScript(FormulaCall& call, EvalContext* context, CompiledScript& script);
// Makes sure the script's variables hold `bars` cells. The compiled statements read the
// variables' series directly, so when they must grow the variables are dropped and 1 is
// returned: the caller compiles the script anew. 0 when they are long enough.
int GrowScriptVariables(CompiledScript& script, int32_t bars);

// The parameter labels of a stripped script, at most 10, each cut to 15 characters. Returns
// their count.
int ListFormulaParameters(std::string_view script, std::vector<std::string>& labels);

// The script custom formula routine (id 167) under the built-in contract.
int CallScriptFormula(FormulaCall& call);

// Frees a context's cache of compiled scripts and what they own.
void DeleteCompiledScripts(HashTable<Etype>* cache);

}  // namespace mv
