// Reading script statements, the rules every assignment and parameter declaration follows, the
// recursion guard, and the checker. See Scripts.h.
#include <cctype>
#include <cstring>

#include "core/LookupCache.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "formula/Compile.h"
#include "formula/Scripts.h"

namespace mv {

namespace {

// Strips only spaces and tabs from both ends. The result is a view into the same characters, so it
// stays valid only while `text`'s storage lives.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The first n characters, or the whole text when it is shorter. The messages use it to cap an
// echoed statement at 50 characters.
std::string Prefix(std::string_view text, size_t n) { return std::string(text.substr(0, n)); }

// The custom formula's stored script, as the cache keeps it (comments removed). 0 when found.
int StoredScript(std::string_view name, std::string& script) {
  CachedCustomFormula cached{};
  LookupCustomFormula(name, cached);
  const std::string_view stored(cached.record.name, strnlen(cached.record.name, sizeof cached.record.name));
  // The name field is read up to its size because it may fill the field without a terminator. The
  // script counts as found only when that name is non-empty and matches `name` ignoring case.
  if (stored.empty() || !EqualsNoCase(stored, name)) return 1;
  script.assign(cached.record.script, strnlen(cached.record.script, sizeof cached.record.script));
  return 0;
}

// The lowercased names of the custom formulas being checked or run on this thread, outermost
// first. ScriptCallChain pushes and pops it, so nested calls on one thread see each other and
// other threads never interfere.
thread_local std::vector<std::string> scriptChain;

}  // namespace

// ---- Reading statements ----

int NextScriptStatement(std::string_view text, int32_t& position, std::string& statement) {
  // Empty statements (as between ";;") are skipped. The 1 from ReadScriptStatement at the end of
  // the text ends the caller's loop, and the statement handed back is trimmed of blanks.
  for (;;) {
    if (ReadScriptStatement(text, statement, kScriptStatementMax + 1, position, ';') != 0) return 1;
    if (statement.empty()) continue;  // ";;"
    statement = std::string(TrimBlanks(statement));
    return 0;
  }
}

// MatchCallOpening returns 0 on a match; 6 and 10 are the lengths of "while(" and "parameter(".
bool IsLoopHeader(std::string_view statement) { return MatchCallOpening(statement, "while(", 6) == 0; }

bool IsParameterDeclaration(std::string_view rhs) { return MatchCallOpening(rhs, "parameter(", 10) == 0; }

// The statement splits at its first '='. The character just before it picks a compound operator
// and is cut from the name. Example: "x += c" has '=' at 3, statement[2] is '+', so nameEnd
// becomes 2, the name is TrimBlanks("x ") = "x", op is kAssignAdd and rhs is "c".
int ParseScriptAssignment(std::string_view statement, bool reservedNames, ScriptAssignment& out, std::string& error) {
  const size_t equals = statement.find('=');
  if (equals == std::string_view::npos) {
    error = "An assignment (=, +=, -=, ...) is required on each line.  Error on line: " + Prefix(statement, 50);
    return 1;
  }
  size_t nameEnd = equals;
  out.op = kAssign;
  if (equals > 0) {
    switch (statement[equals - 1]) {
      case '+': out.op = kAssignAdd; break;
      case '-': out.op = kAssignSubtract; break;
      case '*': out.op = kAssignMultiply; break;
      case '/': out.op = kAssignDivide; break;
      default: break;
    }
    if (out.op != kAssign) --nameEnd;
  }
  const std::string_view afterEquals = statement.substr(equals + 1);
  const std::string_view name = TrimBlanks(statement.substr(0, nameEnd));
  if (name.empty()) {
    error = "Missing variable name for assignment:  " + Prefix(afterEquals, 50);
    return 1;
  }
  if (name.size() > kScriptVariableNameMax) {
    error = "Variable name exceeds maximum length of 50: " + Prefix(name, 50);
    return 1;
  }
  if (std::isdigit(static_cast<unsigned char>(name.front()))) {
    error = "Variables names must begin with alpha characters: " + std::string(name);
    return 1;
  }
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
      error = "Invalid variable name " + std::string(name) +
              ".  Variables names cannot contain special characters or spaces.";
      return 1;
    }
  }
  // The checker passes true, so price-field aliases are refused as variable names; the run passes
  // false and does not repeat this rule.
  if (reservedNames && IsPriceFieldAlias(name)) {
    error = "The Variable Name '" + std::string(name) + "' is a reserved name and cannot be used.";
    return 1;
  }
  // The variable keeps its case as written; the callers compare names in lowercase.
  out.variable = std::string(name);
  out.rhs = std::string(TrimBlanks(afterEquals));
  return 0;
}

// Reads the label of `parameter("Label")`. `k` is the parameter's 1-based number and is used only
// in messages. Example: the rhs `parameter( "Length" )` gives the inner text `"Length"` and the
// label Length.
int ParseParameterLabel(std::string_view rhs, int k, std::string& label, std::string& error) {
  std::string_view inner = rhs.substr(rhs.find('(') + 1);
  inner = TrimBlanks(inner);
  // Only one trailing ')' is removed, so a label containing ')' inside its quotes survives.
  if (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
  // Split at the first "," outside double quotes.
  size_t comma = std::string_view::npos;
  bool quoted = false;
  // A comma inside double quotes does not split, so `"a,b"` is one label.
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '"') quoted = !quoted;
    if (inner[i] == ',' && !quoted) {
      comma = i;
      break;
    }
  }
  const std::string_view first = TrimBlanks(inner.substr(0, comma));
  if (first.empty()) {
    error = "Parameter " + std::to_string(k) + " is missing a name.";
    return 1;
  }
  // The quotes must open and close the text, so it needs at least two characters; `""` gives an
  // empty label, which passes.
  if (first.size() < 2 || first.front() != '"' || first.back() != '"') {
    error = "Parameter " + std::to_string(k) + " name must be in quotes.";
    return 1;
  }
  label = std::string(first.substr(1, first.size() - 2));
  if (label.size() > kScriptLabelMax) {
    error = "Parameter " + std::to_string(k) + " name cannot exceed 15 characters.";
    return 1;
  }
  // The label is already set when this fails; the run's first pass ignores this failure and keeps
  // the label.
  if (comma != std::string_view::npos) {
    error = "Parameter definition should have only 1 parameter: " + label;
    return 1;
  }
  return 0;
}

// ---- The recursion guard ----

ScriptCallChain::ScriptCallChain(std::string_view name) {
  // Matching is case-insensitive through the lowercased key. When the name is already running, the
  // call is refused and the message shows the cycle from the name's first appearance. Example:
  // with the chain [a, b] and "A" entering, the message ends "a -> b -> a."
  const std::string key = ToLowerAscii(name);
  for (const std::string& running : scriptChain) {
    if (running != key) continue;
    refused = true;
    message = "The Custom Formula " + std::string(name) + " calls itself: ";
    bool from = false;
    for (const std::string& link : scriptChain) {
      from = from || link == key;
      if (from) message += link + " -> ";
    }
    message += key + ".";
    return;
  }
  // The key is pushed only when the call is accepted, and the destructor pops it only then. Chain
  // objects must therefore end in the reverse order of their creation, as locals do.
  scriptChain.push_back(key);
}

ScriptCallChain::~ScriptCallChain() {
  if (!refused) scriptChain.pop_back();
}

// ---- The checker ----

namespace {

// Fields of the compile context that the checker sets, given back at the end.
struct CompileSettings {
  // The values these fields held before the check; CheckFormulaScript puts them back whatever the
  // result.
  HashTable<Etype>* scriptVariables;
  int32_t prevAllowed;
  int32_t stringKind;
  int32_t inLoopCondition;
};

// The check of a Custom Formula's statements in order: the parameters declared first, each
// while-loop's condition compiled and its brackets matched, each assignment compiled, and the
// variables defined so far.
class ScriptChecker {
 public:
  // `name_` is a view, so the caller's name must outlive the checker. Errors are written straight
  // into the caller's `error`.
  ScriptChecker(std::string_view name, EvalContext* c, HashTable<Etype>& variables, std::string& error)
      : name_(name), formulaKey_(ToLowerAscii(name)), c_(c), variables_(variables), error_(error) {}

  // Position -1 starts the reading at the text's beginning. The first failing statement stops the
  // check with error_ set. After the last statement, loops still open and the lack of any
  // assignment to the formula's own name also fail.
  int Check(const std::string& text) {
    int32_t position = -1;
    std::string statement;
    while (NextScriptStatement(text, position, statement) == 0) {
      if (IsLoopHeader(statement)) {
        if (LoopHeader(statement)) return 1;
      } else if (statement.front() == '}') {
        if (ClosingBracket(statement)) return 1;
      } else if (Assignment(statement)) {
        return 1;
      }
    }
    if (openLoops_ > 0) {
      error_ = "One or more while-loops do not have matching closing brackets: }";
      return 1;
    }
    if (!returnsValue_) {
      error_ =
          "The script will not return a value unless you make an assignment into variable: " + std::string(name_);
      return 1;
    }
    return 0;
  }

 private:
  // The lookup ignores case, matching Define's lowercased keys.
  bool Defined(const std::string& variable) {
    variables_.HashTableFindNoCase(variable.c_str());
    return variables_.HashTableWasFound() != 0;
  }
  // A name defined twice keeps its first entry. The null payload exists only so that the compiler
  // can resolve the name.
  void Define(const std::string& variable) {
    if (Defined(variable)) return;
    Values* none = nullptr;  // nothing is computed while checking
    CacheInsertHeld(variables_, ToLowerAscii(variable), &none, sizeof none);
  }
  // Each compile takes the next condition node from the context's pool, and an empty pool is
  // reported as a buffer overflow. The compiler's own text is preferred, with the context's
  // errorText as the fallback.
  int Compile(const std::string& source, std::string& message) {
    char compileError[kErrorTextSize] = {};
    ConditionNode* root = ManageEvalContext(c_, kPoolNext);
    if (!root) {
      message = "variables buffer overflow";
      return 1;
    }
    if (CompileFormula(source, kCompileVerify, compileError, root, c_, 0) != 0) {
      message = compileError[0] ? compileError : c_->errorText;
      return 1;
    }
    return 0;
  }

  // A while-loop's header: its condition in parentheses, compiled, then "{" alone.
  int LoopHeader(const std::string& statement) {
    // A loop header ends the parameter section just as an ordinary assignment does.
    parameterSection_ = false;
    const size_t open = statement.find('(');
    int depth = 1;
    bool quoted = false;
    size_t close = std::string::npos;
    // Counts nesting from the first '(' and skips quoted text. Example: "while(avg(c,5) > 1)"
    // opens at 5, the depth rises to 2 at "avg(", and the final ')' brings it to 0 and becomes
    // `close`.
    for (size_t i = open + 1; i < statement.size(); ++i) {
      const char ch = statement[i];
      if (ch == '"') quoted = !quoted;
      if (quoted) continue;
      if (ch == '(') ++depth;
      if (ch == ')' && --depth == 0) {
        close = i;
        break;
      }
    }
    if (close == std::string::npos) {
      error_ = "while-loop missing a closing parenthese.";
      return 1;
    }
    // Anything but blanks after the matching ')' fails.
    if (!TrimBlanks(std::string_view(statement).substr(close + 1)).empty()) {
      error_ = "while-loop condition not immediately followed by opening bracket: {";
      return 1;
    }
    const std::string condition = statement.substr(open + 1, close - open - 1);
    // The flag is set only around the condition's compile and is cleared before the result is
    // examined, so no path leaves it set.
    c_->inLoopCondition = 1;
    std::string message;
    const int failed = Compile(condition, message);
    c_->inLoopCondition = 0;
    if (failed) {
      error_ = "Error in while-loop condition '" + Prefix(condition, 50) + "': " + message;
      return 1;
    }
    ++openLoops_;
    return 0;
  }

  // "}": the end of an open while-loop, followed by nothing but the ";".
  int ClosingBracket(const std::string& statement) {
    if (openLoops_ == 0) {
      error_ = "Closing bracket found without a beginning while-loop and opening bracket: }";
      return 1;
    }
    // The statement is trimmed and its ';' already consumed, so any length beyond 1 means text
    // after the '}', such as "} x=1".
    if (statement.size() > 1) {
      error_ = "Closing bracket must be followed immediately by ending semi-colon: " + Prefix(statement, 50);
      return 1;
    }
    --openLoops_;
    return 0;
  }

  // An assignment: a parameter declaration (only before any other statement, with "=", at
  // most ten, each to a new variable), or a formula compiled into its variable.
  int Assignment(const std::string& statement) {
    ScriptAssignment assignment;
    if (ParseScriptAssignment(statement, true, assignment, error_)) return 1;
    if (IsParameterDeclaration(assignment.rhs)) {
      // `parameterSection_` starts true and is cleared by the first loop header or ordinary
      // assignment. A declaration after either is refused.
      if (!parameterSection_) {
        error_ = "Parameter assignments must take place before all other assignments: " + statement;
        return 1;
      }
      if (assignment.op != kAssign) {
        error_ = "Parameter assignments can be made only with the equals (=) operator: " + statement;
        return 1;
      }
      if (parameters_ == kScriptMaxParams) {
        error_ = "A maximum of 10 parameters can be used in a Custom Formula.";
        return 1;
      }
      std::string label;
      if (ParseParameterLabel(assignment.rhs, parameters_ + 1, label, error_)) return 1;
      // The table starts empty for each check and only parameters precede this point, so this
      // catches two parameters bound to one variable.
      if (Defined(assignment.variable)) {
        error_ = "Parameter " + std::to_string(parameters_ + 1) + " has already been assigned to variable: " +
                 assignment.variable;
        return 1;
      }
      ++parameters_;
      Define(assignment.variable);
      return 0;
    }
    parameterSection_ = false;
    // Any assignment into the formula's own name counts, inside a loop or not, and whether or not
    // it compiles.
    if (ToLowerAscii(assignment.variable) == formulaKey_) returnsValue_ = true;
    std::string message;
    if (Compile(assignment.rhs, message)) {
      error_ = "Error in Custom Formula " + std::string(name_) + ": " + message;
      return 1;
    }
    // The variable is defined only after its right-hand side compiles, so that side sees only the
    // variables defined by earlier statements.
    Define(assignment.variable);
    return 0;
  }

  const std::string_view name_;
  const std::string formulaKey_;
  EvalContext* const c_;
  HashTable<Etype>& variables_;
  std::string& error_;
  bool parameterSection_ = true;
  int parameters_ = 0;
  int openLoops_ = 0;
  bool returnsValue_ = false;
};

// A new checker per call, so the counters and section flag start fresh for each script.
int CheckStatements(std::string_view name, const std::string& text, EvalContext* c, HashTable<Etype>& variables,
                    std::string& error) {
  return ScriptChecker(name, c, variables, error).Check(text);
}

}  // namespace

int CheckFormulaScript(std::string_view name, EvalContext* context, const char* script, std::string& error,
                       EvalContext* compileContext) {
  error.clear();
  // A script already compiled in the owner context's cache passes without another check.
  if (context) {
    EvalContext* owner = context->ownerContext ? context->ownerContext : context;
    if (owner->scriptFormulaCache) {
      owner->scriptFormulaCache->HashTableFindNoCase(std::string(name).c_str());
      if (owner->scriptFormulaCache->HashTableWasFound()) return 0;
    }
  }
  std::string source;
  // A script given by the caller is checked as given; otherwise the stored one is used.
  if (script) {
    source = script;
  } else if (StoredScript(name, source) != 0) {
    error = "Unable to locate script for Custom Formula: " + std::string(name);
    return 1;
  }
  std::string text;
  StripFormulaComments(source, text, 1, 0);

  // The guard holds while the statements are compiled. A nested check of the same name on this
  // thread during that time is refused.
  ScriptCallChain chain(name);
  if (chain.refused) {
    error = chain.message;
    return 1;
  }

  EvalContext* temporary = nullptr;
  EvalContext* c = compileContext;
  // A temporary context is created only when the caller gives no compile context. It borrows the
  // calling context's symbol, prices and record of used custom formulas.
  if (!c) {
    c = temporary = CreateEvalContext();
    if (!c) {
      error = "variables buffer overflow";
      return 1;
    }
    if (context) {
      c->symbol = context->symbol;
      c->prices = context->prices;
      c->usedCustomFormulas = context->usedCustomFormulas;
    }
  }
  // The checker points the context at its own variable table. Every changed field is restored
  // below before the table goes out of scope.
  const CompileSettings kept{c->scriptVariables, c->prevAllowed, c->stringKind, c->inLoopCondition};
  HashTable<Etype> variables;
  c->scriptVariables = &variables;
  c->prevAllowed = 1;
  c->stringKind = 1;
  const int result = CheckStatements(name, text, c, variables, error);
  c->scriptVariables = kept.scriptVariables;
  c->prevAllowed = kept.prevAllowed;
  c->stringKind = kept.stringKind;
  c->inLoopCondition = kept.inLoopCondition;
  // The compiled operands refer to the checker's variables: none may outlive them.
  c->operandCache.HashTableClear();
  variables.HashTableClear();
  FreeEvalContext(temporary);
  return result;
}

// ---- Parameter labels ----

int ListFormulaParameters(std::string_view script, std::vector<std::string>& labels) {
  labels.clear();
  // Reads labels without checking them, for the parameter lister; it works even on scripts the
  // checker would refuse.
  size_t start = 0;
  bool quoted = false;
  // The pass runs to i == size so that a last statement without a ';' is still read. A ';' inside
  // quotes does not split, and reading stops once kScriptMaxParams labels are found.
  for (size_t i = 0; i <= script.size() && labels.size() < static_cast<size_t>(kScriptMaxParams); ++i) {
    if (i < script.size()) {
      if (script[i] == '"') quoted = !quoted;
      if (script[i] != ';' || quoted) continue;
    }
    // Each piece is cut at kScriptStatementMax characters.
    const std::string_view piece = script.substr(start, std::min(i - start, kScriptStatementMax));
    start = i + 1;
    const size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view rest = piece.substr(equals + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Any statement whose right side starts with "parameter(" counts, wherever it stands. Only
    // leading spaces, not tabs, are skipped before it.
    if (!IsParameterDeclaration(rest)) continue;
    std::string_view inner = rest.substr(rest.find('(') + 1);
    while (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
    std::string field(inner.substr(0, inner.find(',')));
    std::erase(field, '"');
    // Example: `len = parameter("Len")` gives the inner text `"Len"` once the trailing ')' is
    // removed. With no comma and the quotes erased, the label is Len, trimmed and cut to
    // kScriptLabelMax.
    labels.push_back(Prefix(TrimBlanks(field), kScriptLabelMax));
  }
  return static_cast<int>(labels.size());
}

namespace {

// The custom-formula cache lists a script's parameter labels through this.
const bool listerInstalled = [] {
  // The lambda runs once, while this file's statics are initialized, and installs the lister; the
  // bool exists only to run it.
  SetFormulaParameterLister([](std::string_view script, std::vector<std::string>& names) {
    ListFormulaParameters(script, names);
  });
  return true;
}();

}  // namespace

}  // namespace mv
