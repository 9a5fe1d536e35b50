/*
 * Turns a formula's text into a tree of condition nodes whose two sides are lists of expression
 * nodes, and can write such a tree back as text. CompileFormula runs the stages in order: comments
 * stripped; the sub-condition parameters of if(), hadalert(), valuewhen(), dayssince() and
 * numsymbols() compiled in child contexts and replaced by numbers; quotes and parentheses checked;
 * the text split at and/or into nodes; then each node split at its comparison and each side
 * tokenised into operands. Operands go through an operand cache whose keys carry the active
 * symbol, sector or period switch, and formula calls compile their parameters recursively and
 * check them against the routine's own description. Precedence comes from wrapping runs of "*" and
 * "/" into groups, and EvaluateStatic folds constant parameters for the bound checks. Failures go
 * through Fail, which fills the context's errorText, sets errorFlag and copies the text to the
 * caller's buffer.
 */
#include "formula/Compile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "core/Fundamentals.h"
#include "core/Keywords.h"
#include "core/LookupCache.h"
#include "core/Numbers.h"
#include "core/RuleTexts.h"
#include "core/Strings.h"
#include "formula/FormulaIds.h"
#include "formula/PriceSwitches.h"
#include "formula/SeriesCache.h"
#include "prices/SectorData.h"

namespace mv {

namespace {

// A text buffer the compiling thread lends for the length of a scope and takes back with its
// room: the formulas of every combination of a search are compiled on the same worker threads,
// and their working texts then reuse the room of the last ones instead of being allocated anew.
// Scopes inside scopes each borrow a buffer of their own.
class CompileScratchText {
 public:
  // Takes this thread's most recently returned spare, if any. clear() empties it but keeps its
  // capacity, and that capacity is the room being reused.
  CompileScratchText() {
    std::vector<std::string>& spares = Spares();
    if (!spares.empty()) {
      text_.swap(spares.back());
      spares.pop_back();
    }
    text_.clear();
  }
  ~CompileScratchText() {
    // A handful are out at once; an unusually long text's room is not kept.
    std::vector<std::string>& spares = Spares();
    // With 16 spares already kept, or a capacity above 65536 bytes, the text is not kept and is
    // released with this object.
    if (spares.size() < kKept && text_.capacity() <= kKeptRoom) spares.push_back(std::move(text_));
  }
  CompileScratchText(const CompileScratchText&) = delete;
  CompileScratchText& operator=(const CompileScratchText&) = delete;
  std::string& operator*() { return text_; }

 private:
  static constexpr size_t kKept = 16;
  static constexpr size_t kKeptRoom = size_t{1} << 16;
  // A thread_local list, so each thread lends and takes back only its own buffers and the list
  // needs no lock.
  static std::vector<std::string>& Spares() {
    thread_local std::vector<std::string> spares;
    return spares;
  }
  std::string text_;
};

// The longest text a condition node or one side of it holds.
constexpr size_t kMaxNodeText = kConditionTextSize - 1;
// One less than the node limit; SplitComparison refuses a side longer than this before copying it
// into leftText or rightText.
constexpr size_t kMaxSideText = kConditionTextSize - 2;
// Custom formula names are cut to this many characters before the "(" in CompileFormulaCall.
constexpr size_t kCustomNameLength = 50;
// 47 characters plus "..." gives the same 50-character limit that WithRest quotes.
constexpr size_t kUndefinedNameLength = 47;
// PrepareNumSymbols cuts the sector text to this length before trimming it.
constexpr size_t kNumSymbolsSectorKept = 450;

// Writes the message into the caller's buffer and the context's errorText and sets errorFlag.
// The message is cut to the buffer, never written past it.
int Fail(EvalContext* c, char* errorText, std::string_view message) {
  // The "%.*s" form reads exactly message.size() characters, so the view need not end in a nul;
  // snprintf cuts it to the context buffer and always terminates it.
  std::snprintf(c->errorText, sizeof c->errorText, "%.*s", static_cast<int>(message.size()), message.data());
  c->errorFlag = 1;
  // The caller may pass the context's own errorText; copying a buffer onto itself through snprintf
  // would overlap, so that case and a null buffer are skipped. Returning 1 lets callers write
  // "return Fail(...)".
  if (errorText && errorText != c->errorText) std::snprintf(errorText, kErrorTextSize, "%s", c->errorText);
  return 1;
}

// A failure whose text is already in the context's errorText: copied into the caller's buffer.
int FailWithContextText(EvalContext* c, char* errorText) {
  c->errorFlag = 1;
  if (errorText && errorText != c->errorText) std::snprintf(errorText, kErrorTextSize, "%s", c->errorText);
  return 1;
}

// A message that ends in ": " followed by the rest of the formula: at most 50 characters of
// it, a longer rest cut to 50 followed by "...".
std::string WithRest(std::string_view prefix, std::string_view rest) {
  // Example: a rest of 60 characters gives the prefix, the first 50 of them and "..."; a rest of
  // 50 or fewer is quoted whole.
  std::string message(prefix);
  if (rest.size() > kQuotedRestLength) {
    message += rest.substr(0, kQuotedRestLength);
    message += "...";
  } else {
    message += rest;
  }
  return message;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The message is cut at kErrorTextSize - 1 characters; the format attribute lets the compiler
// check the arguments against the format string.
std::string Format(const char* format, ...) {
  char buffer[kErrorTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// Same set without the underscore; PrepareSubConditions uses it before numsymbols, so an
// underscore right before that name does not stop the match while it does stop if() and the
// others.
bool IsLetterOrDigit(char c) { return IsIdentifierChar(c) && c != '_'; }

// Position after the closing quote of the quoted text that opens at `i` (the text's end when
// the quote is not closed).
size_t SkipQuoted(std::string_view text, size_t i) {
  // Example: in a"bc"d with i at 1 the closing quote is at 4, so 5 is returned; an unclosed quote
  // jumps to the end, which ends any loop calling this.
  size_t end = text.find('"', i + 1);
  return end == std::string_view::npos ? text.size() : end + 1;
}

// When `name` (without regard to case) followed by optional blanks and "(" begins at `i`: the
// position after the "(", else npos.
size_t MatchOpeningAt(std::string_view text, size_t i, std::string_view name) {
  // Requires i <= text.size(). Example: "If (x" at 0 with name "if" matches without regard to
  // case, skips the blank and gives 4, the position after "(".
  if (text.size() - i < name.size() || !EqualsNoCase(text.substr(i, name.size()), name)) return std::string_view::npos;
  size_t k = i + name.size();
  while (k < text.size() && text[k] == ' ') ++k;
  return k < text.size() && text[k] == '(' ? k + 1 : std::string_view::npos;
}

// From `from` (just inside a call's "("), the position of the first "," outside quotes and
// parentheses (`comma` true) or of the ")" that closes the call; npos when the text ends first.
// A search for a comma also ends, unsuccessfully, at the call's closing parenthesis.
size_t FindInCall(std::string_view text, size_t from, bool comma) {
  // Depth counts only parentheses outside quotes. Example: "f(x,1),2)" searched from 0 for a
  // comma: the comma inside f( is at depth 1 and skipped, ")" brings depth back to 0, and the
  // comma at 6 is returned.
  int depth = 0;
  for (size_t i = from; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      i = SkipQuoted(text, i);
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // The ")" at depth 0 is the one closing the call; a comma search stops here so it never runs
      // into the text after the call.
      if (depth == 0) return comma ? std::string_view::npos : i;
      --depth;
    } else if (c == ',' && depth == 0 && comma) {
      return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

// Only the blank character is trimmed; a text of blanks alone becomes empty.
void TrimBlanks(std::string& text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(0, b);
  text.erase(text.find_last_not_of(' ') + 1);
}

void TrimTrailingBlanks(std::string& text) {
  size_t e = text.find_last_not_of(' ');
  text.erase(e == std::string::npos ? 0 : e + 1);
}

// ---- Sub-condition pre-pass ----

struct SubConditionCall {
  // Matched with MatchOpeningAt, so blanks may stand between the name and "(".
  std::string_view name;     // as recognised, with its "("
  std::string_view display;  // the name the messages give
  bool toClosing;            // the parameter runs to the call's ")" (else to its first ",")
};

// Tried in this order and the first match wins. dayssince() hands on its whole parameter text up
// to ")"; the others only their first parameter, up to the first comma at their level.
constexpr SubConditionCall kSubConditionCalls[] = {
    {"if", "if", false},
    {"hadalert", "hadalert", false},
    {"valuewhen", "valuewhen", false},
    {"dayssince", "dayssince", true},
};

// The child context gets its own root from its pool and compiles the condition through
// CompileFormula, with freeSubConditions set for the child's own tables, so nested sub-conditions
// inside it are handled by the same pre-pass. Its messages land directly in the parent's
// errorText.
int CompileSubCondition(EvalContext* c, const std::string& condition, int mode, const std::string& number) {
  EvalContext* child = MakeChildContext(c);
  if (!child) return Fail(c, nullptr, "Expression overflow.");
  ConditionNode* root = ManageEvalContext(child, kPoolNext);
  // A null root and a failed compile are handled together: the overflow message is written only
  // when the root is missing, because a failed compile has already written its own.
  if (!root || CompileFormula(condition, mode, c->errorText, root, child, 1) != 0) {
    if (!root) Fail(c, nullptr, "Expression overflow.");
    FreeEvalContext(child);
    c->errorFlag = 1;
    return 1;
  }
  FinishChildContext(c, child);
  // Compiled in run mode, its formula calls have just been computed over the present prices.
  if (mode == kCompileRun) MarkSubConditionComputed(c, child);
  // The record is stored in the parent's subConditions table under the number that replaces the
  // parameter in the formula text, together with the condition's text cut to the record's buffer.
  SubCondition sub;
  sub.context = child;
  std::snprintf(sub.text, sizeof sub.text, "%s", condition.c_str());
  Etype entry;
  EtypeSetKey(entry, number.c_str());
  EtypeSetPayload(entry, &sub, sizeof sub);
  // When the key, the payload or the insertion is missing, everything built for the entry, the
  // child context included, is released and nothing is recorded for this number.
  if (!entry.key || !entry.payload || !c->subConditions.HashTableInsert(entry)) {
    EtypeFreeKey(entry);
    EtypeFreePayload(entry);
    FreeEvalContext(child);
  }
  return 0;
}

// Unlike CompileSubCondition, the child context serves only to compile the condition and is freed
// in both outcomes; the held record keeps the sector name and the condition text, not the context.
int CompileNumSymbolsCondition(EvalContext* c, const std::string& sector, const std::string& condition, int mode,
                               const std::string& number) {
  EvalContext* child = MakeChildContext(c);
  if (!child) return Fail(c, nullptr, "Expression overflow.");
  ConditionNode* root = ManageEvalContext(child, kPoolNext);
  const int failed = !root || CompileFormula(condition, mode, c->errorText, root, child, 1) != 0;
  // FinishChildContext runs only after a successful compile and before the child is freed.
  if (!failed) FinishChildContext(c, child);
  FreeEvalContext(child);
  if (failed) {
    if (!root) Fail(c, nullptr, "Expression overflow.");
    c->errorFlag = 1;
    return 1;
  }
  // When allocation fails the call still counts as compiled and no record is stored.
  auto* held = static_cast<NumSymbolsCondition*>(AllocTracked(sizeof(NumSymbolsCondition)));
  if (!held) return 0;
  std::memset(held, 0, sizeof *held);
  // "%.50s" keeps at most 50 characters of the sector name.
  std::snprintf(held->sectorName, sizeof held->sectorName, "%.50s", sector.c_str());
  std::snprintf(held->conditionText, sizeof held->conditionText, "%s", condition.c_str());
  Etype entry;
  EtypeSetKey(entry, number.c_str());
  entry.payload = held;
  if (!entry.key || !c->numSymbolsConditions.HashTableInsert(entry)) {
    EtypeFreeKey(entry);
    FreeTracked(held);
  }
  return 0;
}

// numsymbols(sector, condition) at `i`, its "(" ending at `open`: the condition is checked in
// a child context and replaced by a number. The position to go on from, or npos on failure.
size_t PrepareNumSymbols(EvalContext* c, std::string_view text, size_t i, size_t open, int mode, std::string& out) {
  // Copies the name and its "(" as written; the sector parameter follows unchanged, then "," and
  // the number, and the returned position leaves ")" for the caller's loop to copy.
  out.append(text.substr(i, open - i));
  const size_t comma = FindInCall(text, open, true);
  if (comma == std::string_view::npos) {
    Fail(c, nullptr, "Incomplete 'numsymbols' formula encountered.");
    return std::string_view::npos;
  }
  // Example: numsymbols("Tech", c > 5) with the counter at 0 becomes numsymbols("Tech",1) in the
  // output, and the record for key 1 holds the sector Tech and the condition " c > 5".
  std::string sector(text.substr(open, comma - open));
  out += sector;
  out += ',';
  // Only one leading blank is removed before the 450-character cut; TrimBlanks below removes the
  // rest.
  if (!sector.empty() && sector[0] == ' ') sector.erase(0, 1);
  if (sector.size() > kNumSymbolsSectorKept) sector.resize(kNumSymbolsSectorKept);
  const size_t close = FindInCall(text, comma + 1, false);
  if (close == std::string_view::npos) {
    Fail(c, nullptr, "Incomplete 'numsymbols' formula encountered.");
    return std::string_view::npos;
  }
  const std::string condition(text.substr(comma + 1, close - comma - 1));
  // The counter is raised before the checks that follow, so a refused call still uses up its
  // number.
  const std::string number = std::to_string(++c->numSymbolsCounter);
  // An empty condition is always refused, since a number has at least one digit; from counter 10
  // onward a one-character condition is refused as well.
  if (condition.size() < number.size()) {
    Fail(c, nullptr, "Invalid value in parameter 2 of 'numsymbols' formula.");
    return std::string_view::npos;
  }
  TrimBlanks(sector);
  RemoveChar(sector, '"');
  // The check follows the removal of blanks and quotes, so "$CurExchange" in quotes and with
  // blanks is refused as well.
  if (EqualsNoCase(sector, "$curexchange")) {
    Fail(c, nullptr, "Macro $curexchange is not allowed in Parameter 1 of the NumSymbols() formula.");
    return std::string_view::npos;
  }
  if (CompileNumSymbolsCondition(c, sector, condition, mode, number)) return std::string_view::npos;
  out += number;
  return close;
}

}  // namespace

// Walks the text once, copying quoted texts whole and each sub-condition call with its parameter
// replaced by a number; the result replaces the text only when every call compiled. Example: if(c
// > o, 1, 0) with the counter at 0 becomes if(1, 1, 0).
int PrepareSubConditions(EvalContext* context, std::string& text, int mode) {
  CompileScratchText scratch;
  std::string& out = *scratch;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == '"') {
      size_t end = SkipQuoted(text, i);
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    // A name preceded by a letter, digit or underscore is part of another word, as in myif(, and
    // is not taken.
    const bool identifierBefore = i > 0 && IsIdentifierChar(text[i - 1]);
    const SubConditionCall* call = nullptr;
    size_t open = std::string::npos;
    if (!identifierBefore) {
      for (const SubConditionCall& candidate : kSubConditionCalls) {
        open = MatchOpeningAt(text, i, candidate.name);
        if (open != std::string::npos) {
          call = &candidate;
          break;
        }
      }
    }
    if (call) {
      out.append(text, i, open - i);
      // For if(), hadalert() and valuewhen() a call without a comma at its own level, such as
      // if(x), is reported incomplete here.
      const size_t end = FindInCall(text, open, !call->toClosing);
      if (end == std::string::npos) {
        Fail(context, nullptr, Format("Incomplete '%.*s' formula encountered.", static_cast<int>(call->display.size()),
                                      call->display.data()));
        return 1;
      }
      // The parameter is kept as written, blanks included, and that text is what the child context
      // compiles.
      const std::string condition = text.substr(open, end - open);
      const std::string number = std::to_string(++context->subConditionCounter);
      if (condition.size() < number.size()) {
        Fail(context, nullptr,
             Format("Invalid value in parameter 1 of '%.*s' formula.", static_cast<int>(call->display.size()),
                    call->display.data()));
        return 1;
      }
      if (CompileSubCondition(context, condition, mode, number)) return 1;
      out += number;
      // Resumes at the comma or ")", which the next pass copies as an ordinary character.
      i = end;
      continue;
    }
    if (!(i > 0 && IsLetterOrDigit(text[i - 1]))) {
      open = MatchOpeningAt(text, i, "numsymbols");
      if (open != std::string::npos) {
        size_t next = PrepareNumSymbols(context, text, i, open, mode, out);
        if (next == std::string::npos) return 1;
        i = next;
        continue;
      }
    }
    out += ch;
    ++i;
  }
  // Swapping hands the old text's room to the scratch buffer, which returns it to this thread's
  // spares when the scope ends.
  text.swap(out);
  return 0;
}

// ---- The condition tree ----

namespace {

// Each list link holds the pointer value itself, sizeof child bytes, not a copy of the node.
void AddChild(LinkList& list, ConditionNode* child) {
  // Fails only when out of memory, which the program does not survive anyway.
  (void)LinkListAppend(list, &child, static_cast<int32_t>(sizeof child));
}

template <class Visit>
void ForEachChild(const LinkList& list, Visit visit) {
  for (LinkListNode* n = list.first; n; n = n->next) {
    ConditionNode* child = nullptr;
    // The pointer is read back with memcpy because the link's data need not be aligned for a
    // pointer; null entries are skipped.
    std::memcpy(&child, n->data, sizeof child);
    if (child) visit(child);
  }
}

// Keeps the text nul-terminated after every character. At kMaxNodeText characters it refuses with
// 1 and leaves the text unchanged, which BuildConditionTree reports as an overflow.
int AppendToText(ConditionNode* node, char c) {
  if (static_cast<size_t>(node->textLength) >= kMaxNodeText) return 1;
  node->text[node->textLength++] = c;
  node->text[node->textLength] = 0;
  return 0;
}

// Any "gtc" in the node's text, in any case, counts, such as the start of GTCStop( or GTCLimit(.
bool TextContainsGtc(const ConditionNode* node) {
  return FindTextNoCase(std::string_view(node->text, static_cast<size_t>(node->textLength)), "gtc") !=
         std::string_view::npos;
}

}  // namespace

// Given the text from an opening "(", answers 1 when " and " or " or ", with their blanks and in
// any case, appears before that parenthesis closes, at any depth inside it. Example: "(c > o and v
// > 100) or x" gives 1; "(c + o) / 2 > h" gives 0.
int ParenHoldsConjunction(std::string_view text, EvalContext* context) {
  int depth = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      i = SkipQuoted(text, i);
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // Depth starts at 1 on the first character, so returning to 0 means the opening parenthesis
      // has closed.
      if (--depth <= 0) return 0;
    } else if (c == ' ') {
      for (std::string_view word : {std::string_view(" and "), std::string_view(" or ")}) {
        if (text.size() - i >= word.size() && EqualsNoCase(text.substr(i, word.size()), word)) {
          // Only the all-capital spellings set the flag; " And " still answers 1 without setting
          // it.
          if (text.substr(i, word.size()) == " AND " || text.substr(i, word.size()) == " OR ") {
            context->upperCaseConjunction = 1;
          }
          return 1;
        }
      }
    }
    ++i;
  }
  return 0;
}

// Builds a chain of nodes: each conjunction makes a new node a child of the current one, and its
// text goes into the new node. A grouping "(" that holds a conjunction also opens a child node,
// and its ")" moves the current node back up so a following conjunction hangs from the group's
// first node.
int BuildConditionTree(std::string_view text, ConditionNode* root, char* errorText, EvalContext* c) {
  ConditionNode* g = root;
  // d counts call parentheses inside a node's text, gd the grouping parentheses open at once, and
  // id the group identifier last handed out, which the nodes of the innermost open group carry.
  int d = 0, gd = 0, id = 0;
  // mayOpen turns false when a group closes and true after a conjunction; afterConjunction catches
  // two conjunctions in a row, as in "a and or b".
  bool mayOpen = true, afterConjunction = false;
  auto overflow = [&] { return Fail(c, errorText, "Expression overflow."); };
  auto newNode = [&]() -> ConditionNode* { return ManageEvalContext(c, kPoolNext); };
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    if (ch == '"') {
      const size_t end = SkipQuoted(text, i);
      for (size_t k = i; k < end; ++k) {
        if (AppendToText(g, text[k])) return overflow();
      }
      afterConjunction = false;
      i = end;
      continue;
    }
    if (ch == '(') {
      // A "(" after text has started, such as that of a call, belongs to the text and is balanced
      // by d.
      if (g->textLength > 0) {
        ++d;
        if (AppendToText(g, ch)) return overflow();
        ++i;
        continue;
      }
      // Asked at every "(" that starts a node's text, so a plain parenthesised expression such as
      // "(c + o) / 2 > h" stays in the text.
      const bool holds = ParenHoldsConjunction(text.substr(i), c) != 0;
      if (gd > 0) {
        ++gd;
      } else if (holds) {
        gd = 1;
      }
      // A group that opens where a closed group was just left, with no conjunction between, is
      // refused with the rest of the text quoted.
      if (!mayOpen) return Fail(c, errorText, WithRest("Missing 'and' or 'or' conjunction: ", text.substr(i)));
      // The group's node joins the current node's andList, and takes a new identifier that its
      // later conjunction nodes share.
      if (holds) {
        ConditionNode* v = newNode();
        if (!v) return overflow();
        v->parent = g;
        AddChild(g->andList, v);
        ++v->openGroups;
        v->groupId = ++id;
        g = v;
      } else {
        // A parenthesis without a conjunction inside stays in the text; parenCount lets its ")" be
        // told apart from a group's.
        if (AppendToText(g, ch)) return overflow();
        ++g->parenCount;
      }
      ++i;
      continue;
    }
    if (ch == ')') {
      if (d > 0) {
        --d;
        if (AppendToText(g, ch)) return overflow();
      } else if (gd == 0 || g->parenCount > 0) {
        if (AppendToText(g, ch)) return overflow();
        if (g->parenCount > 0) --g->parenCount;
      } else {
        // Closing a group: climbs to the node that opened it, whose parent carries an older
        // identifier, then climbs again through the enclosing group's nodes, so the current node
        // becomes the head of the enclosing chain.
        --gd;
        while (g->parent && g->parent->groupId == id) g = g->parent;
        --g->openGroups;
        g->groupId = id;
        --id;
        while (g->parent && g->parent->groupId == id) g = g->parent;
        // Until a conjunction comes, another "(" that would open a node is refused at the check
        // above.
        mayOpen = false;
      }
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    // The words are recognised with the blank after them; "and " is tested first so isOr is only
    // asked when it fails.
    const bool isAnd = rest.size() >= 4 && EqualsNoCase(rest.substr(0, 4), "and ");
    const bool isOr = !isAnd && rest.size() >= 3 && EqualsNoCase(rest.substr(0, 3), "or ");
    if (isAnd || isOr) {
      if (afterConjunction) return Fail(c, errorText, WithRest("Invalid use of conjunctions: ", rest));
      // Calculations are single expressions, so any conjunction is refused there, with a message
      // naming which one.
      if (c->calculationMode) {
        return Fail(c, errorText,
                    isAnd ? "Calculations cannot contain 'and' conjunctions." : "Calculations cannot contain 'or' conjunctions.");
      }
      ConditionNode* v = newNode();
      if (!v) return overflow();
      v->parent = g;
      v->groupId = id;
      // andNext and orNext keep the node's successor by kind, besides its list of children.
      if (isAnd) {
        AddChild(g->andList, v);
        g->andNext = v;
      } else {
        AddChild(g->orList, v);
        g->orNext = v;
        // An or-branch whose text holds a gtc call sets evaluateAllBranches, so evaluation goes
        // through every branch.
        if (TextContainsGtc(g)) c->evaluateAllBranches = 1;
      }
      i += isAnd ? 4 : 3;
      g = v;
      afterConjunction = true;
      mayOpen = true;
      continue;
    }
    // Blanks before a node's first character are dropped, such as the one after a conjunction.
    if (!(ch == ' ' && g->textLength == 0)) {
      if (AppendToText(g, ch)) return overflow();
    }
    afterConjunction = false;
    ++i;
  }
  // The node current at the end is checked as well, since the check above only sees nodes that an
  // "or" follows.
  if (TextContainsGtc(g)) c->evaluateAllBranches = 1;
  return 0;
}

// ---- Splitting a condition ----

void StripOuterParentheses(std::string& text) {
  // Removes a pair only when the first "(" closes at the last character. Example: "((a))" becomes
  // "a", while "(a)+(b)" is kept, since its first parenthesis closes at position 2.
  while (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    int depth = 0;
    size_t closing = std::string::npos;
    for (size_t i = 0; i < text.size();) {
      if (text[i] == '"') {
        i = SkipQuoted(text, i);
        continue;
      }
      if (text[i] == '(') ++depth;
      if (text[i] == ')' && --depth == 0) {
        closing = i;
        break;
      }
      ++i;
    }
    // Parentheses inside quotes are skipped, so a quoted ")" cannot end the search early.
    if (closing != text.size() - 1) return;
    text = text.substr(1, text.size() - 2);
  }
}

namespace {

constexpr std::string_view kTextMacros[] = {"$cursector", "$curexchange", "$index1", "$index2", "$index3"};

}  // namespace

// Rewrites the node's text without outer parentheses and trailing blanks, then splits it at its
// one comparison operator into leftText and rightText; without an operator the condition becomes
// "left <> 0".
int SplitComparison(ConditionNode* node, char* errorText, EvalContext* c) {
  CompileScratchText textScratch;
  std::string& text = *textScratch;
  text.assign(node->text, static_cast<size_t>(node->textLength));
  StripOuterParentheses(text);
  for (std::string_view macro : kTextMacros) {
    if (EqualsNoCase(text, macro)) {
      return Fail(c, errorText,
                  Format("String %.*s must be used within a formula.", static_cast<int>(macro.size()), macro.data()));
    }
  }
  TrimTrailingBlanks(text);
  std::snprintf(node->text, sizeof node->text, "%s", text.c_str());
  node->textLength = static_cast<int32_t>(std::strlen(node->text));
  node->leftText[0] = node->rightText[0] = 0;
  // A node without text, such as a group's first node before its chain, has no sides to compile.
  if (text.empty()) return 0;

  // -1 marks that no comparison has been met yet; a second one is refused.
  node->comparison = -1;
  CompileScratchText leftScratch, rightScratch;
  std::string* const sides[2] = {&*leftScratch, &*rightScratch};
  int side = 0;
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    if (ch == '"') {
      const size_t end = SkipQuoted(text, i);
      sides[side]->append(text, i, end - i);
      i = end;
      continue;
    }
    // The first parameter of symbol() and period() is copied whole, so a "<", ">" or "=" in it
    // never splits the comparison.
    size_t open = MatchOpeningAt(text, i, "symbol");
    if (open == std::string::npos) open = MatchOpeningAt(text, i, "period");
    if (open != std::string::npos) {
      // Up to the next "," (or the ")" that closes the call when none comes first).
      size_t end = open;
      int depth = 0;
      while (end < text.size() && text[end] != ',' && !(text[end] == ')' && depth == 0)) {
        if (text[end] == '(') ++depth;
        if (text[end] == ')') --depth;
        ++end;
      }
      sides[side]->append(text, i, end - i);
      i = end;
      continue;
    }
    int32_t code = -1;
    size_t width = 1;
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    // The two-character operators are tested first, so ">=" is not taken as ">" followed by "=".
    if (ch == '>' && next == '=') {
      code = kCompareAboveOrEqual, width = 2;
    } else if (ch == '<' && next == '=') {
      code = kCompareBelowOrEqual, width = 2;
    } else if (ch == '<' && next == '>') {
      code = kCompareNotEqual, width = 2;
    } else if (ch == '=') {
      code = kCompareEqual;
    } else if (ch == '>') {
      code = kCompareAbove;
    } else if (ch == '<') {
      code = kCompareBelow;
    }
    if (code >= 0) {
      if (c->calculationMode) {
        return Fail(c, errorText, WithRest("Comparisons are not allowed in calculations: ", std::string_view(text).substr(i)));
      }
      // Example: "a < b < c" reaches the second "<" with a comparison already set and fails with
      // "b" behind it quoted.
      if (node->comparison != -1) {
        return Fail(c, errorText, WithRest("Invalid use of operators: ", std::string_view(text).substr(i)));
      }
      node->comparison = code;
      side = 1;
      i += width;
      continue;
    }
    *sides[side] += ch;
    ++i;
  }
  // Checked before the default right side is set, since "0" cannot exceed the limit.
  if (sides[0]->size() > kMaxSideText || sides[1]->size() > kMaxSideText) {
    return Fail(c, errorText, "Expression overflow.");
  }
  // Example: "c" alone becomes c <> 0, true whenever the value is not zero.
  if (node->comparison == -1) {
    node->comparison = kCompareNotEqual;
    *sides[1] = "0";
  }
  std::snprintf(node->leftText, sizeof node->leftText, "%s", sides[0]->c_str());
  std::snprintf(node->rightText, sizeof node->rightText, "%s", sides[1]->c_str());
  // Example: "> 5" leaves the left side blank and fails naming the whole condition.
  if (sides[0]->find_first_not_of(' ') == std::string::npos) {
    return Fail(c, errorText, Format("Unable to identify first variable in expression: %s", node->text));
  }
  if (sides[1]->find_first_not_of(' ') == std::string::npos) {
    return Fail(c, errorText, Format("Unable to identify second variable in expression: %s", node->text));
  }
  return 0;
}

// ---- Expressions ----

namespace {

// Anything but "+", "-" and "*" gives division; the only caller passes "/" as the fourth operator.
int32_t OperatorCode(char c) {
  switch (c) {
    case '+': return kOperatorAdd;
    case '-': return kOperatorSubtract;
    case '*': return kOperatorMultiply;
    default: return kOperatorDivide;
  }
}

// The tokenising of one side into an expression list: the list so far, the operator and sign
// waiting for the next operand, the operand being gathered, and where the text stands in groups
// and calls.
class SideCompiler {
 public:
  // The list is emptied first, so a side that yields no operand leaves it null.
  SideCompiler(std::string_view text, std::string_view conditionText, int mode, char* errorText, EvalContext* c,
               ExpressionNode*& list)
      : text_(text), conditionText_(conditionText), mode_(mode), errorText_(errorText), c_(c), list_(list) {
    list_ = nullptr;
  }

  // Blanks outside quotes and symbol() parameters are dropped, so they never reach an operand.
  // Inside a call's parentheses operators fall through to the operand, so the whole call becomes
  // one operand.
  int Compile() {
    size_t& i = i_;
    while (i < text_.size() && text_[i] == ' ') ++i;
    while (text_.size() - i >= 2 && text_[i] == '-' && text_[i + 1] == '-') i += 2;
    while (i < text_.size()) {
      const char ch = text_[i];
      if (ch == '"') {
        Quoted();
      } else if (ch == ' ') {
        ++i;
      } else if (ch == '(') {
        if (OpenParenthesis()) return 1;
      } else if (depth_ == 0 && (ch == '+' || ch == '-' || ch == '*' || ch == '/')) {
        if (Operator(ch)) return 1;
      } else if (ch == ')') {
        if (CloseParenthesis()) return 1;
      } else {
        operatorsInRow_ = 0;
        operandSeen_ = true;
        afterGroupHead_ = false;
        operand_ += ch;
        ++i;
      }
    }
    // A side ending on an operator, as in "c +", fails quoting the text from that operator.
    if (!operand_.empty()) {
      if (FlushOperand()) return 1;
    } else if (operatorsInRow_ > 0 && lastOperator_ != std::string_view::npos) {
      return Fail(c_, errorText_, WithRest("Incomplete mathematical expression: ", text_.substr(lastOperator_)));
    }
    // Applies precedence to the whole list once it is complete; a null last runs it to the list's
    // end.
    ApplyPrecedence(c_, list_, nullptr);
    return 0;
  }

 private:
  // tail_ keeps appending constant-time; the first node is written through list_, which refers to
  // the caller's variable.
  void Append(ExpressionNode* node) {
    if (tail_) {
      tail_->next = node;
    } else {
      list_ = node;
    }
    tail_ = node;
  }

  // The operand gathered so far becomes a node, identified at once.
  int FlushOperand() {
    if (operand_.empty()) return 0;
    ExpressionNode* node = ManageExpressionNodes(c_, kPoolNext);
    if (!node) return Fail(c_, errorText_, "Expression overflow.");
    node->level = level_;
    node->operation = pendingOperator_;
    node->negate = pendingNegate_;
    pendingOperator_ = kOperatorAdd;
    pendingNegate_ = 0;
    Append(node);
    // A moved-from string is valid but unspecified, so clear() makes the next operand start empty.
    const std::string current = std::move(operand_);
    operand_.clear();
    if (IdentifyOperand(current, node, mode_, errorText_, c_) == 0) return 0;
    // The operand's own message gets the condition's text appended, then is written back as this
    // side's failure.
    std::string message = c_->errorText;
    AppendExpressionText(message, conditionText_, kExpressionSuffixLimit);
    return Fail(c_, errorText_, message);
  }

  // A quoted text joins the operand whole.
  void Quoted() {
    const size_t end = SkipQuoted(text_, i_);
    operand_.append(text_.substr(i_, end - i_));
    operatorsInRow_ = 0;
    operandSeen_ = true;
    afterGroupHead_ = false;
    i_ = end;
  }

  // "(": a group's head node when no operand is gathered, else a call's parenthesis.
  int OpenParenthesis() {
    // With no operand gathered, "(" opens a group: the head node carries the operator and sign
    // that were waiting, and the nodes that follow are one level deeper until the matching ")".
    if (operand_.empty()) {
      ExpressionNode* head = ManageExpressionNodes(c_, kPoolNext);
      if (!head) return Fail(c_, errorText_, "Expression overflow.");
      head->level = level_;
      head->dataType = kTypeInteger;
      head->operation = pendingOperator_;
      head->negate = pendingNegate_;
      head->isGroup = 1;
      Append(head);
      pendingOperator_ = kOperatorAdd;
      pendingNegate_ = 0;
      ++level_;
      afterGroupHead_ = true;
      operatorsInRow_ = 0;
      ++i_;
      return 0;
    }
    // A call's parenthesis: the first parameter of symbol() and period() goes in unchanged
    // (symbol() keeps its blanks) up to the next ",".
    const bool isSymbol = operand_.size() >= 6 && EqualsNoCase(std::string_view(operand_).substr(operand_.size() - 6), "symbol");
    const bool isPeriod = operand_.size() >= 6 && EqualsNoCase(std::string_view(operand_).substr(operand_.size() - 6), "period");
    // depth_ counts parentheses within the operand; while it is above 0, operators and blanks
    // belong to the operand.
    ++depth_;
    operand_ += '(';
    ++i_;
    if (isSymbol || isPeriod) {
      // Up to the "," or to the ")" that closes the call, which the loop then takes.
      const int callDepth = depth_;
      while (i_ < text_.size() && text_[i_] != ',' && !(text_[i_] == ')' && depth_ == callDepth)) {
        if (text_[i_] == '(') ++depth_;
        if (text_[i_] == ')') --depth_;
        // Example: "symbol( IBM ,c)" gathers "symbol( IBM " with its blanks, while "period( d ,c)"
        // gathers "period(d".
        if (text_[i_] != ' ' || isSymbol) operand_ += text_[i_];
        ++i_;
      }
    }
    return 0;
  }

  // An operator outside calls: a "-" after another operator turns the sign; any other ends
  // the operand and waits for the next.
  int Operator(char ch) {
    // A "-" right after another operator flips the sign of the next operand: "c - -o" subtracts
    // the negated o, and "c * -o" multiplies by it.
    if (ch == '-' && operatorsInRow_ > 0) {
      pendingNegate_ = !pendingNegate_;
      ++operatorsInRow_;
      lastOperator_ = i_;
      ++i_;
      return 0;
    }
    if (FlushOperand()) return 1;
    // "*" and "/" need an operand before them: they are refused at the start of a side, after
    // another operator and right after a group's "(".
    if ((ch == '*' || ch == '/') && (!operandSeen_ || operatorsInRow_ > 0 || afterGroupHead_)) {
      return Fail(c_, errorText_, WithRest("Invalid placement of operator: ", text_.substr(i_)));
    }
    afterGroupHead_ = false;
    // A "+" after another operator keeps that operator, so "c * +o" still multiplies.
    if (!(ch == '+' && operatorsInRow_ > 0)) pendingOperator_ = OperatorCode(ch);
    ++operatorsInRow_;
    lastOperator_ = i_;
    ++i_;
    return 0;
  }

  // ")": the end of a group, or of a call's parenthesis within the operand.
  int CloseParenthesis() {
    // A ")" right after an operator, as in "(c + )", is incomplete.
    if (operatorsInRow_ > 0) return Fail(c_, errorText_, WithRest("Incomplete mathematical expression: ", text_.substr(i_)));
    // At depth 0 the ")" closes a group: the gathered operand becomes the group's last node and
    // later nodes return to the outer level.
    if (depth_ == 0) {
      if (FlushOperand()) return 1;
      --level_;
      afterGroupHead_ = false;
    } else {
      --depth_;
      operand_ += ')';
    }
    ++i_;
    return 0;
  }

  const std::string_view text_;
  const std::string_view conditionText_;
  const int mode_;
  char* const errorText_;
  EvalContext* const c_;
  ExpressionNode*& list_;
  ExpressionNode* tail_ = nullptr;
  // The operator and sign the next node gets; both are reset after each node is made.
  int32_t pendingOperator_ = kOperatorAdd;
  int32_t pendingNegate_ = 0;
  // Operators since the last operand; 0 when an operand or a group's "(" came last.
  int operatorsInRow_ = 0;
  bool operandSeen_ = false;
  bool afterGroupHead_ = false;
  // The group level given to new nodes; it rises at a group's "(" and falls at its ")".
  int32_t level_ = 0;
  // Parentheses open inside the current operand, from calls, not from groups.
  int depth_ = 0;
  std::string operand_;
  // Where the last operator stood, quoted when the side ends on it.
  size_t lastOperator_ = std::string_view::npos;
  size_t i_ = 0;
};

// Tokenises one side into an expression list (null for an empty side). `conditionText` is
// appended to an operand's failure (empty for a parameter, whose caller appends its own).
int CompileSide(std::string_view text, std::string_view conditionText, int mode, char* errorText, EvalContext* c,
                ExpressionNode*& list) {
  // A temporary compiler serves each call; the list is written through the reference it holds.
  return SideCompiler(text, conditionText, mode, errorText, c, list).Compile();
}

}  // namespace

int CompileExpression(ConditionNode* node, int side, int mode, char* errorText, EvalContext* context) {
  ExpressionNode* list = nullptr;
  // Side 1 is the left side; any other value selects the right.
  const char* text = side == 1 ? node->leftText : node->rightText;
  if (CompileSide(text, node->text, mode, errorText, context, list)) return 1;
  (side == 1 ? node->left : node->right) = list;
  return 0;
}

// ---- Precedence ----

int WrapGroup(EvalContext* context, ExpressionNode* first, ExpressionNode* last) {
  // Turns the nodes from first to last into a group. first itself becomes the group's head,
  // keeping its place in the list, so pointers to it from earlier nodes stay valid; a new node
  // takes its content and follows it.
  ExpressionNode* moved = ManageExpressionNodes(context, kPoolNext);
  if (!moved) return 1;
  // The new node's own pool link is kept across the copy, so the pool's chain of nodes stays
  // intact.
  ExpressionNode* link = moved->poolLink;
  *moved = *first;
  moved->poolLink = link;
  // Price-source records that pointed at first are turned to the node that now holds its content.
  RedirectPriceSources(context, first, moved);
  ExpressionNode* firstLink = first->poolLink;
  const int32_t operation = first->operation;
  const int32_t level = first->level;
  // The head keeps only its pool link, operator and level, and becomes an integer-typed group.
  std::memset(first, 0, sizeof *first);
  first->poolLink = firstLink;
  first->isGroup = 1;
  first->dataType = kTypeInteger;
  first->operation = operation;
  first->level = level;
  // The copy already holds first's old next, so the list goes on through the copy to the nodes
  // that followed.
  first->next = moved;
  moved->operation = kOperatorAdd;
  // Only the nodes from the copy to last move one level deeper; nodes after last keep theirs.
  for (ExpressionNode* node = moved; node; node = node->next) {
    ++node->level;
    if (node == last) break;
  }
  return 0;
}

// Works on the nodes at the level of first, from first up to last: each "*" or "/" node is wrapped
// with the operand before it into a group, then each run of deeper nodes is handled the same way
// at its own level.
void ApplyPrecedence(EvalContext* context, ExpressionNode* first, ExpressionNode* last) {
  if (!first) return;
  // Example: a + b * c, all at level 0: at c, b is the node before it, and WrapGroup(b, c) gives a
  // + (b * c). A further "* d" wraps again from b, giving ((b * c) * d), left to right.
  const int32_t base = first->level;
  std::vector<std::pair<ExpressionNode*, ExpressionNode*>> deeper;
  ExpressionNode* runFirst = nullptr;
  ExpressionNode* runLast = nullptr;
  ExpressionNode* previousBase = nullptr;
  ExpressionNode* runStart = nullptr;
  // Nodes deeper than base are collected as runs, each handled by the recursion after the walk.
  for (ExpressionNode* node = first; node; node = node->next) {
    const bool atEnd = node == last;
    if (node->level > base) {
      if (!runFirst) runFirst = node;
      runLast = node;
    } else {
      if (runFirst) deeper.emplace_back(runFirst, runLast);
      runFirst = nullptr;
      // previousBase is the last node at this level that is not "*" or "/"; runStart keeps where
      // the current chain of products began.
      const bool multiplicative = node->operation == kOperatorMultiply || node->operation == kOperatorDivide;
      if (multiplicative && previousBase) {
        if (!runStart) runStart = previousBase;
        // The operand of the "*" or "/" ends with the nodes of its group, when it heads one.
        ExpressionNode* end = node;
        while (end != last && end->next && end->next->level > base) end = end->next;
        // When the pool gives no node, the walk ends where it stands.
        if (WrapGroup(context, runStart, end)) return;
      } else {
        runStart = nullptr;
        previousBase = node;
      }
    }
    if (atEnd) break;
  }
  if (runFirst) deeper.emplace_back(runFirst, runLast);
  // Runs are handled only after the walk, since wrapping at this level moves nodes deeper.
  for (auto& [from, to] : deeper) ApplyPrecedence(context, from, to);
}

// ---- Sector names ----

int CheckSectorName(EvalContext* context, std::string_view written, std::string& message) {
  // Quotes and blanks are removed before the name is checked, so "Tech" and Tech are the same.
  std::string name(written);
  RemoveChar(name, '"');
  TrimBlanks(name);
  // These are accepted without looking them up; the macros are matched at the start, so anything
  // after them passes too.
  if (EqualsNoCase(name, "All Securities") || StartsWithNoCase(name, "$curexchange") ||
      StartsWithNoCase(name, "$cursector")) {
    return 0;
  }
  // FindVerifiedName keeps names already checked in verifiedSectors; the lambda is the lookup for
  // a new name: the sector data source, then the exchange identifiers.
  const bool found = FindVerifiedName(context, context->verifiedSectors, 1, name, [&] {
    SectorGroupRow row;
    std::shared_ptr<SectorDataSource> source = GetSectorDataSource();
    return (source && source->FindSector(name, row)) || FindExchangeIdent(name) != 0;
  });
  if (found) return 0;
  // The message names the sector as trimmed and ends with the hint VerifyScriptsHint gives.
  message = Format("Sector %s was not found in the Sectors Listing.%s", name.c_str(), VerifyScriptsHint().c_str());
  return 1;
}

// ---- Operands ----

namespace {

// A name, the node kind it produces and its data type, matched without regard to case.
struct NamedKind {
  std::string_view name;
  int32_t kind;
  int32_t dataType;
};

// The one-letter forms stand beside the full names; volume, open interest and date give integers,
// the prices numbers.
constexpr NamedKind kPriceFields[] = {
    {"o", kNodeOpen, kTypeNumber},           {"open", kNodeOpen, kTypeNumber},
    {"h", kNodeHigh, kTypeNumber},           {"high", kNodeHigh, kTypeNumber},
    {"l", kNodeLow, kTypeNumber},            {"low", kNodeLow, kTypeNumber},
    {"c", kNodeClose, kTypeNumber},          {"close", kNodeClose, kTypeNumber},
    {"v", kNodeVolume, kTypeInteger},        {"volume", kNodeVolume, kTypeInteger},
    {"i", kNodeOpenInterest, kTypeInteger},  {"openint", kNodeOpenInterest, kTypeInteger},
    {"d", kNodeDate, kTypeInteger},          {"date", kNodeDate, kTypeInteger},
};

// Averaging kinds and leverage kinds, each with its own data type, so that CheckCallParameters can
// demand the right one.
constexpr NamedKind kKeywords[] = {
    {"s", kNodeSimple, kTypeAveraging},        {"simple", kNodeSimple, kTypeAveraging},
    {"w", kNodeWeighted, kTypeAveraging},      {"weighted", kNodeWeighted, kTypeAveraging},
    {"e", kNodeExponential, kTypeAveraging},   {"exponential", kNodeExponential, kTypeAveraging},
    {"lev", kNodeLeveraged, kTypeLeverage},    {"leveraged", kNodeLeveraged, kTypeLeverage},
    {"unlev", kNodeUnleveraged, kTypeLeverage}, {"unleveraged", kNodeUnleveraged, kTypeLeverage},
};

// Trade macros; all but $totalbars are refused in while-loop conditions and where stringKind is 1.
constexpr NamedKind kTradeMacros[] = {
    {"$entryprice", kNodeEntryPrice, kTypeNumber},
    {"$highprice", kNodeHighPrice, kTypeNumber},
    {"$lowprice", kNodeLowPrice, kTypeNumber},
    {"$daysheld", kNodeDaysHeld, kTypeInteger},
    {"$totalbars", kNodeTotalBars, kTypeInteger},
};

// A linear search; the tables are short.
const NamedKind* FindNamed(std::string_view name, const NamedKind* table, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    if (EqualsNoCase(name, table[k].name)) return &table[k];
  }
  return nullptr;
}

// Stores the fields that identify an operand under the key from OperandCacheKey, so a repeated
// operand skips identification; when the key, the payload or the insertion is missing, nothing is
// cached.
void CacheOperand(EvalContext* c, const std::string& key, const ExpressionNode* node) {
  OperandCacheEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dataType = node->dataType;
  entry.kind = node->kind;
  entry.integerValue = node->integerValue;
  entry.realValue = node->realValue;
  entry.seriesSlot = node->seriesSlot;
  entry.formulaId = node->formulaId;
  std::memcpy(entry.text, node->text, sizeof entry.text);
  entry.offsetExpression = node->offsetExpression;
  entry.scriptSeries = node->scriptSeries;
  Etype cell;
  EtypeSetKey(cell, key.c_str());
  EtypeSetPayload(cell, &entry, sizeof entry);
  if (!cell.key || !cell.payload || !c->operandCache.HashTableInsert(cell)) {
    EtypeFreeKey(cell);
    EtypeFreePayload(cell);
  }
}

// A constant's value with the node's negation folded in.
void FoldNegation(ExpressionNode* node) {
  // Only constants absorb the sign; other kinds keep negate for evaluation. Example: "-5" leaves
  // integerValue -5 and negate 0.
  if (!node->negate) return;
  if (node->kind == kNodeInteger) node->integerValue = -node->integerValue;
  if (node->kind == kNodeReal) node->realValue = -node->realValue;
  node->negate = 0;
}

// The switch a call of symbol(), period() or sector() makes while its parameters are compiled.
struct CallSwitch {
  // The switch's text is the call's first parameter, as taken by SwitchOfCall.
  int which = 0;  // 0 none, 1 symbol, 2 period, 3 sector
  std::string text;
};

// Example: symbol(IBM, c) gives 1 and "IBM"; a call with no comma takes the text up to its final
// ")"; at most 50 characters are kept.
CallSwitch SwitchOfCall(std::string_view call) {
  CallSwitch s;
  size_t open = std::string_view::npos;
  if ((open = MatchOpeningAt(call, 0, "symbol")) != std::string_view::npos) {
    s.which = 1;
  } else if ((open = MatchOpeningAt(call, 0, "period")) != std::string_view::npos) {
    s.which = 2;
  } else if ((open = MatchOpeningAt(call, 0, "sector")) != std::string_view::npos) {
    s.which = 3;
  } else {
    return s;
  }
  std::string_view rest = call.substr(open);
  // A sector name ends at the first quote after its first character: sector("Tech", c) keeps
  // "Tech, and removing the quotes leaves Tech.
  if (s.which == 3) {
    rest = rest.substr(0, 51);
    size_t quote = rest.find('"', 1);
    if (quote != std::string_view::npos) rest = rest.substr(0, quote);
    s.text.assign(rest);
    RemoveChar(s.text, '"');
    // Anything starting with either macro is reduced to the macro itself.
    if (StartsWithNoCase(s.text, "$curexchange")) s.text = "$curexchange";
    if (StartsWithNoCase(s.text, "$cursector")) s.text = "$cursector";
    return s;
  }
  // The comma is found without regard to quotes or parentheses.
  size_t comma = rest.find(',');
  if (comma == std::string_view::npos) comma = !rest.empty() && rest.back() == ')' ? rest.size() - 1 : rest.size();
  s.text.assign(rest.substr(0, std::min<size_t>(comma, 50)));
  return s;
}

// Applies a call's switch: in run mode the prices change; in verify mode the symbol, the
// periodicity or the sector is only checked and the switch is recorded for the cache keys and
// the price-source items.
struct AppliedSwitch {
  // The prices saved by a run-mode switch, restored by UndoPriceSwitches.
  SwitchedPrices saved;
  int verifyWhich = 0;
  int32_t keptFlag = 0;
  char keptText[kSwitchTextSize] = {};
};

// 1 symbol, 2 period, any other value sector; the same mapping as CallSwitch.
int32_t* SwitchFlag(EvalContext* c, int which) {
  return which == 1 ? &c->symbolSwitchActive : which == 2 ? &c->periodSwitchActive : &c->sectorSwitchActive;
}
char* SwitchText(EvalContext* c, int which) {
  return which == 1 ? c->symbolSwitchText : which == 2 ? c->periodSwitchText : c->sectorSwitchText;
}

// Run mode switches the prices now; verify mode checks the text, then keeps the old flag and text
// and sets the new ones, so cache keys and price-source items compiled inside the call see the
// switch.
int ApplyCallSwitch(EvalContext* c, const CallSwitch& s, int mode, char* errorText, AppliedSwitch& applied) {
  if (!s.which) return 0;
  // A failed switch leaves its message in the context's errorText, which is copied to the caller's
  // buffer.
  if (mode == kCompileRun) {
    int failed = s.which == 1   ? ApplySymbolSwitch(c, s.text.c_str(), applied.saved)
                 : s.which == 2 ? ApplyPeriodSwitch(c, s.text.c_str(), applied.saved)
                                : ApplySectorSwitch(c, s.text.c_str(), 1, applied.saved);
    return failed ? FailWithContextText(c, errorText) : 0;
  }
  if (s.which == 2 && ParsePeriodicity(s.text) < 0) {
    return Fail(c, errorText, Format("'%s' is not a valid parameter in the Period formula.", s.text.c_str()));
  }
  std::string message;
  if (s.which == 1 && CheckSymbolName(c, s.text, message)) return Fail(c, errorText, message);
  if (s.which == 3 && CheckSectorName(c, s.text, message)) return Fail(c, errorText, message);
  // verifyWhich tells UndoCallSwitch which flag and text to restore.
  applied.verifyWhich = s.which;
  applied.keptFlag = *SwitchFlag(c, s.which);
  std::memcpy(applied.keptText, SwitchText(c, s.which), kSwitchTextSize);
  *SwitchFlag(c, s.which) = 1;
  std::snprintf(SwitchText(c, s.which), kSwitchTextSize, "%s", s.text.c_str());
  return 0;
}

// Restores in both modes; in verify mode saved was never filled by a switch.
void UndoCallSwitch(EvalContext* c, AppliedSwitch& applied) {
  UndoPriceSwitches(c, applied.saved);
  if (applied.verifyWhich) {
    *SwitchFlag(c, applied.verifyWhich) = applied.keptFlag;
    std::memcpy(SwitchText(c, applied.verifyWhich), applied.keptText, kSwitchTextSize);
    applied.verifyWhich = 0;
  }
}

// Compiles a call operand with its switch in force, records it as a price source, runs it once
// through CallFormula, undoes the switch and caches the node under key. The switch must be undone
// on every path so it does not reach later operands.
int CompileCallOperand(std::string_view operand, ExpressionNode* node, int mode, char* errorText, EvalContext* c,
                       const std::string& key) {
  if (c->inLoopCondition) {
    return Fail(c, errorText, "Formulas and Price Series references are not allowed in while-loop conditions.");
  }
  // Only when compiling for verification and the context is not already in verify mode is the
  // fundamental's name checked.
  if (mode == kCompileVerify && !c->verifyMode && MatchOpeningAt(operand, 0, "fund") != std::string_view::npos) {
    // The fundamental's name is the text between the first two double quotes.
    const size_t first = operand.find('"');
    const size_t second = first == std::string_view::npos ? first : operand.find('"', first + 1);
    if (second != std::string_view::npos) {
      const std::string name(operand.substr(first + 1, std::min<size_t>(second - first - 1, 50)));
      int32_t ident = 0;
      if (GetFundamentalIdent(name, ident) != 0) {
        return Fail(c, errorText, Format("Fundamental value \"%s\" is not available for any symbols.", name.c_str()));
      }
    }
  }
  AppliedSwitch applied;
  // Parameters are compiled with the switch in force, so their cache keys carry the switched
  // symbol, sector or period.
  if (ApplyCallSwitch(c, SwitchOfCall(operand), mode, errorText, applied)) return 1;
  // The switch is undone before the failure returns.
  if (CompileFormulaCall(operand, node, mode, errorText, c)) {
    UndoCallSwitch(c, applied);
    return 1;
  }
  // A key is kept only when SeriesCacheKey gives a non-empty one.
  if (std::string kept = SeriesCacheKey(c, node, key); !kept.empty()) c->seriesKeys[node] = std::move(kept);
  PriceSourceItem* item = ManagePriceSourceItems(c, kPoolNext);
  // Without an item, or under any switch, the call is marked as possibly leaving cells unwritten.
  if (!item || c->symbolSwitchActive || c->sectorSwitchActive || c->periodSwitchActive) {
    c->mayLeaveCellsUnwritten = true;  // not called again per symbol, or over other bars
  }
  // The item records the node, the mode and every switch's state and text at this moment.
  if (item) {
    item->node = node;
    item->mode = mode;
    item->symbolSwitch = c->symbolSwitchActive;
    std::memcpy(item->symbolText, c->symbolSwitchText, sizeof item->symbolText);
    item->sectorSwitch = c->sectorSwitchActive;
    std::memcpy(item->sectorText, c->sectorSwitchText, sizeof item->sectorText);
    item->periodSwitch = c->periodSwitchActive;
    std::memcpy(item->periodText, c->periodSwitchText, sizeof item->periodText);
  }
  char failure[kErrorTextSize] = {};
  // The failure is in the context's errorText and errorFlag, which the caller reads.
  (void)CallFormula(node, mode, failure, c);
  // Undone before the error check, so a failing call also restores the switch.
  UndoCallSwitch(c, applied);
  if (c->errorFlag) return FailWithContextText(c, errorText);
  CacheOperand(c, key, node);
  return 0;
}

}  // namespace

// The key starts with the switch text between tabs, so the same operand under another symbol,
// sector or period is a different entry; only the first active of symbol, sector and period, in
// that order, counts. Example: "Close" negated under symbol IBM gives "\tIBM\t-close".
std::string OperandCacheKey(const EvalContext* context, std::string_view operand, int negate) {
  std::string key;
  const char* switchText = context->symbolSwitchActive   ? context->symbolSwitchText
                           : context->sectorSwitchActive ? context->sectorSwitchText
                           : context->periodSwitchActive ? context->periodSwitchText
                                                         : nullptr;
  if (switchText) {
    key += '\t';
    key += switchText;
    key += '\t';
  }
  // The sign is part of the key, so c and -c are cached apart.
  if (negate) key += '-';
  key += ToLowerAscii(operand);
  return key;
}

namespace {

// What an operand's step answers when the operand is not of its kind.
constexpr int kOperandNotMatched = -1;

// The node of an operand compiled before, from the operand cache (a number's sign folded
// again).
void ReuseCachedOperand(const OperandCacheEntry* entry, ExpressionNode* node, EvalContext* c) {
  // Copies every field CacheOperand stored back into the node.
  node->dataType = entry->dataType;
  node->kind = entry->kind;
  node->integerValue = entry->integerValue;
  node->realValue = entry->realValue;
  node->seriesSlot = entry->seriesSlot;
  node->formulaId = entry->formulaId;
  std::memcpy(node->text, entry->text, sizeof node->text);
  node->offsetExpression = entry->offsetExpression;
  node->scriptSeries = entry->scriptSeries;
  // A constant is cached with its sign folded in; taking the magnitude and folding this node's
  // sign again gives the right value from either entry.
  if (node->kind == kNodeInteger || node->kind == kNodeReal) {
    node->integerValue = node->integerValue < 0 ? -node->integerValue : node->integerValue;
    node->realValue = std::fabs(node->realValue);
    FoldNegation(node);
  }
  // A parameter that repeats an earlier call still calls a formula: static parameters must
  // refuse it as they refuse the first occurrence.
  if (entry->formulaId != 0) c->formulaCalled = 1;
}

// In verification, a variable given a value for the check: its value as a number node.
int VerifyVariableOperand(const std::string& operand, const std::string& key, ExpressionNode* node, EvalContext* c) {
  // The variables table is searched without regard to case; only an entry with a payload counts.
  HashCell<Etype>* variable = c->variables.HashTableFindNoCase(operand.c_str());
  if (c->variables.HashTableWasFound() && variable->payload) {
    const auto* value = static_cast<const VariableValue*>(variable->payload);
    // Integer values are cut to an integer by the cast; others become real nodes.
    if (value->dataType == kTypeInteger) {
      node->kind = kNodeInteger;
      node->dataType = kTypeInteger;
      node->integerValue = static_cast<int64_t>(value->value);
    } else {
      node->kind = kNodeReal;
      node->dataType = kTypeNumber;
      node->realValue = value->value;
    }
    FoldNegation(node);
    CacheOperand(c, key, node);
    return 0;
  }
  return kOperandNotMatched;
}

// The characters of an operand outside quoted text: decimal points, non-digits and
// parentheses; and whether it is all one quoted text.
struct OperandShape {
  // points counts ".", others every character that is not a digit (the points and parentheses
  // included); opens and closes count parentheses; all outside quotes.
  int points = 0, others = 0, opens = 0, closes = 0;
  bool quoted = false;
};

// Example: "12.5" gives points 1, others 1; "f(1)" gives opens 1, closes 1, others 3.
OperandShape ShapeOfOperand(const std::string& operand) {
  OperandShape shape;
  for (size_t i = 0; i < operand.size();) {
    const char ch = operand[i];
    if (ch == '"') {
      i = SkipQuoted(operand, i);
      continue;
    }
    if (ch == '.') {
      ++shape.points;
    } else if (ch < '0' || ch > '9') {
      ++shape.others;
    }
    if (ch == '(') ++shape.opens;
    if (ch == ')') ++shape.closes;
    ++i;
  }
  // Quoted means beginning and ending with a quote, such as "Tech" with its quotes.
  shape.quoted = operand.size() >= 2 && operand.front() == '"' && operand.back() == '"';
  return shape;
}

// A number: a real with a decimal point, else an integer.
int NumberOperand(const std::string& operand, const OperandShape& shape, const std::string& key, ExpressionNode* node,
                  char* errorText, EvalContext* c) {
  // A number beyond what its kind holds (an integer above 2^63 - 1, a real beyond the range of
  // a double) is refused: capped or read as 0 it would silently mean another number.
  std::errc read;
  // Any decimal point makes a real; without one the text is read as a 64-bit integer.
  if (shape.points > 0) {
    node->kind = kNodeReal;
    node->dataType = kTypeNumber;
    double value = 0;
    read = std::from_chars(operand.data(), operand.data() + operand.size(), value).ec;
    node->realValue = value;
  } else {
    node->kind = kNodeInteger;
    node->dataType = kTypeInteger;
    int64_t value = 0;
    read = std::from_chars(operand.data(), operand.data() + operand.size(), value).ec;
    node->integerValue = value;
  }
  // Example: "9223372036854775808" does not fit in int64_t and is refused, quoted with its "-"
  // when negated.
  if (read == std::errc::result_out_of_range) {
    return Fail(c, errorText, WithRest("Number out of range in formula: ", (node->negate ? "-" : "") + operand));
  }
  FoldNegation(node);
  CacheOperand(c, key, node);
  return 0;
}

// A named operand: a price field, a keyword, a trade macro, a text macro or quoted text, or a
// script variable.
int NamedOperand(const std::string& operand, const OperandShape& shape, const std::string& key, ExpressionNode* node,
                 char* errorText, EvalContext* c) {
  // Price fields are tried first, then keywords, trade macros, text macros and quoted text, and
  // script variables.
  if (const NamedKind* field = FindNamed(operand, kPriceFields, std::size(kPriceFields))) {
    if (c->inLoopCondition) {
      return Fail(c, errorText, "Formulas and Price Series references are not allowed in while-loop conditions.");
    }
    node->kind = field->kind;
    node->dataType = field->dataType;
    CacheOperand(c, key, node);
    return 0;
  }
  const NamedKind* keyword = FindNamed(operand, kKeywords, std::size(kKeywords));
  // $prev is an operand only where the context allows it; elsewhere it falls through to the later
  // steps.
  if (!keyword && c->prevAllowed && EqualsNoCase(operand, "$prev")) {
    static constexpr NamedKind kPrev = {"$PREV", kNodePrev, kTypeNumber};
    keyword = &kPrev;
  }
  if (keyword) {
    node->kind = keyword->kind;
    node->dataType = keyword->dataType;
    CacheOperand(c, key, node);
    return 0;
  }

  // $totalbars is allowed both in while-loop conditions and where stringKind is 1.
  if (const NamedKind* macro = FindNamed(operand, kTradeMacros, std::size(kTradeMacros))) {
    const bool totalBars = macro->kind == kNodeTotalBars;
    if (c->inLoopCondition && !totalBars) {
      return Fail(c, errorText, "Exit String macros are not allowed in while-loop conditions.");
    }
    if (c->stringKind == 1 && !totalBars) {
      return Fail(c, errorText,
                  Format("The '%.*s' value is only allowed within the Exit String.", static_cast<int>(macro->name.size()),
                         macro->name.data()));
    }
    node->kind = macro->kind;
    node->dataType = macro->dataType;
    CacheOperand(c, key, node);
    return 0;
  }

  // Text operands are copied up to 100 characters and are not put into the operand cache.
  bool textMacro = shape.quoted;
  for (std::string_view macro : kTextMacros) textMacro = textMacro || EqualsNoCase(operand, macro);
  if (textMacro) {
    if (c->inLoopCondition) return Fail(c, errorText, "Sector and Index macros are not allowed in while-loop conditions.");
    node->kind = kNodeText;
    node->dataType = kTypeText;
    std::snprintf(node->text, sizeof node->text, "%.100s", operand.c_str());
    return 0;
  }

  // A script variable's payload holds a series pointer, read with memcpy; the node is not cached.
  if (c->scriptVariables) {
    HashCell<Etype>* variable = c->scriptVariables->HashTableFindNoCase(operand.c_str());
    if (c->scriptVariables->HashTableWasFound()) {
      node->kind = kNodeScriptVariable;
      node->dataType = kTypeNumber;
      Values* series = nullptr;
      if (variable->payload) std::memcpy(&series, variable->payload, sizeof series);
      node->scriptSeries = series;
      return 0;
    }
  }
  return kOperandNotMatched;
}

}  // namespace

// Identifies one operand in order: leading "-", operand cache, verification variables, number,
// formula call, named operand; an operand matching none is an undefined variable.
int IdentifyOperand(std::string_view operandText, ExpressionNode* node, int mode, char* errorText, EvalContext* c) {
  std::string operand(operandText);
  // The sign comes either from this "-" or from FlushOperand's waiting negation; both set negate.
  if (!operand.empty() && operand[0] == '-') {
    node->negate = 1;
    operand.erase(0, 1);
  }
  TrimBlanks(operand);
  const std::string key = OperandCacheKey(c, operand, node->negate);

  // A cache hit ends identification, so an operand is compiled once per key in a context.
  HashCell<Etype>* hit = c->operandCache.HashTableFind(key.c_str());
  if (c->operandCache.HashTableWasFound() && hit->payload) {
    ReuseCachedOperand(static_cast<const OperandCacheEntry*>(hit->payload), node, c);
    return 0;
  }
  // In verification a variable with a value for the check becomes a constant before any other
  // reading.
  if (mode == kCompileVerify) {
    if (const int answer = VerifyVariableOperand(operand, key, node, c); answer != kOperandNotMatched) return answer;
  }

  const OperandShape shape = ShapeOfOperand(operand);
  // Digits and points alone make a number; quoted digits are text.
  if (!operand.empty() && shape.others == 0 && !shape.quoted) {
    return NumberOperand(operand, shape, key, node, errorText, c);
  }
  // Balanced parentheses with some non-digit and no opening quote make a call, such as
  // "sma(c,10)".
  if (shape.opens > 0 && shape.opens == shape.closes && shape.others > 0 && operand[0] != '"') {
    return CompileCallOperand(operand, node, mode, errorText, c, key);
  }
  if (const int answer = NamedOperand(operand, shape, key, node, errorText, c); answer != kOperandNotMatched) {
    return answer;
  }

  // A name over 50 characters is shown as its first 47 and "...".
  std::string name = operand;
  if (name.size() > kQuotedRestLength) {
    name.resize(kUndefinedNameLength);
    name += "...";
  }
  return Fail(c, errorText, "Undefined variable in formula: " + name);
}

// ---- Formula calls ----

namespace {

// A text to match and the message given when a parameter matches it.
struct MacroParam {
  std::string_view text;
  const char* message;
};

// Matched against the whole parameter, without regard to case.
constexpr MacroParam kForbiddenMacros[] = {
    {"$entryprice", "The $entryprice macro cannot be used within a formula parameter."},
    {"$highprice", "The $highprice macro cannot be used within a formula parameter."},
    {"$lowprice", "The $lowprice macro cannot be used within a formula parameter."},
};

// Matched against the start of the parameter, so the call's parameters do not matter.
constexpr MacroParam kForbiddenCalls[] = {
    {"stopdown", "The stopdown() formula cannot be used within a parameter of another formula."},
    {"stopup", "The stopup() formula cannot be used within a parameter of another formula."},
    {"traildown", "The traildown() formula cannot be used within a parameter of another formula."},
    {"trailup", "The trailup() formula cannot be used within a parameter of another formula."},
    {"GTCStop", "The GTCStop() formula cannot be used within a parameter of another formula."},
    {"GTCLimit", "The GTCLimit() formula cannot be used within a parameter of another formula."},
    {"GTCTrailStop", "The GTCTrailStop() formula cannot be used within a parameter of another formula."},
};

// The routine's own description, in a frame of its own: the call record is large and the
// compiler recurses through nested calls.
[[gnu::noinline]] int DescribeRoutine(EvalContext* c, int32_t formulaId, const char* customName, FormulaParamInfo& info,
                                      std::string& name) {
  // The record is zeroed before describe mode is asked, so no leftover field reaches the routine.
  FormulaCall call;
  std::memset(&call, 0, sizeof call);
  call.context = c;
  call.mode = kModeDescribe;
  call.formulaId = formulaId;
  std::snprintf(call.name, sizeof call.name, "%s", customName);
  call.paramInfo = &info;
  ResetParamDescription(&info);
  const int result = RunBuiltinFormula(call);
  // The routine may rewrite the name; the returned name is the one messages give.
  name = call.name;
  return result;
}

// The parameter texts of a call, as views into `inner`: split at "," outside parentheses and
// quotes, at most ten; gives their count.
size_t SplitParameters(std::string_view inner, std::array<std::string_view, kFormulaParams>& params) {
  // Example: "a," gives two parameters, "a" and an empty one; an empty text gives none.
  size_t count = 0;
  if (inner.empty()) return count;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i <= inner.size();) {
    // The end of the text closes the last parameter like a comma.
    if (i == inner.size() || (inner[i] == ',' && depth <= 0)) {
      params[count++] = inner.substr(start, i - start);
      // After the tenth parameter the rest of the text is not looked at.
      if (count == params.size()) break;
      start = i + 1;
      ++i;
      continue;
    }
    if (inner[i] == '"') {
      i = SkipQuoted(inner, i);
      continue;
    }
    if (inner[i] == '(') ++depth;
    if (inner[i] == ')') --depth;
    ++i;
  }
  return count;
}

}  // namespace

// Checks one parameter's text before it is compiled; index counts from 0, so index 2 is a third
// parameter.
int CheckParameterText(int32_t formulaId, int index, std::string_view param, std::string_view paramName,
                       std::string& message) {
  // A parameter starting with ")" is shown from the character after it.
  if (param.size() > 1 && param[0] == ')') {
    message = Format("Error in formula beginning with string: %.*s", static_cast<int>(param.size() - 1), param.data() + 1);
    return 1;
  }
  for (const MacroParam& macro : kForbiddenMacros) {
    if (EqualsNoCase(param, macro.text)) {
      message = macro.message;
      return 1;
    }
  }
  // $prev is allowed only in if()'s second and third parameters.
  if (EqualsNoCase(param, "$prev") && !(formulaId == kFormulaIf && (index == 1 || index == 2))) {
    message = "The $prev macro cannot be used within a formula parameter.";
    return 1;
  }
  // $daysheld is allowed only in the second parameter of ref() and dirref().
  if (EqualsNoCase(param, "$daysheld") && !((formulaId == kFormulaRef || formulaId == kFormulaDirRef) && index == 1)) {
    message = "The $daysheld macro cannot be used within a formula parameter.";
    return 1;
  }
  for (const MacroParam& call : kForbiddenCalls) {
    if (StartsWithNoCase(param, call.text)) {
      message = call.message;
      return 1;
    }
  }
  auto has = [&](std::string_view what) { return FindTextNoCase(param, what) != std::string_view::npos; };
  if (formulaId == kFormulaSymbol) {
    // symbol(), period() and sector() take two parameters, so a third, at index 2, is refused here
    // with the count.
    if (index == 2) {
      message = "Incorrect number of parameters in formula 'symbol'.  The correct number is 2.";
      return 1;
    }
    if (index == 1 && has("symbol(")) {
      message = "The 'symbol' formula cannot be used as a parameter within another call to the 'symbol' formula.";
      return 1;
    }
  }
  if (formulaId == kFormulaPeriod) {
    if (index == 2) {
      message = "Incorrect number of parameters in formula 'period'.  The correct number is 2.";
      return 1;
    }
    if (index == 1 && has("period(")) {
      message = "The 'period' formula cannot be used as a parameter within another call to the 'period' formula.";
      return 1;
    }
    // The first parameter of period() may not begin with symbol( or sector(; the messages say to
    // nest the other way.
    if (index == 1 && StartsWithNoCase(param, "symbol(")) {
      message =
          "The 'symbol' formula cannot be used as a parameter within the 'period' formula. Instead, wrap the 'period' "
          "formula within the 'symbol' formula.";
      return 1;
    }
    if (index == 1 && StartsWithNoCase(param, "sector(")) {
      message =
          "The 'sector' formula cannot be used as a parameter within the 'period' formula. Instead, wrap the 'period' "
          "formula within the 'sector' formula.";
      return 1;
    }
  }
  if (formulaId == kFormulaSector) {
    if (index == 2) {
      message = "Incorrect number of parameters in formula 'sector'.  The correct number is 2.";
      return 1;
    }
    if (index == 1 && has("sector(")) {
      message = "The 'sector' formula cannot be used as a parameter within another call to the 'sector' formula.";
      return 1;
    }
  }
  // A parameter named sPeriod must read as a periodicity; CompileFormulaCall does not compile it.
  if (paramName == "sPeriod" && ParsePeriodicity(param) < 0) {
    message = Format("'%.*s' is not a valid parameter in the Period formula.", static_cast<int>(param.size()),
                     param.data());
    return 1;
  }
  if (paramName == "qsIssVol") {
    // A text constant: anything but "issues" or "volume" would leave the routine nothing to
    // compute, so it is refused here rather than giving a series without values.
    std::string choice(param);
    TrimBlanks(choice);
    RemoveChar(choice, '"');
    if (!EqualsNoCase(choice, "issues") && !EqualsNoCase(choice, "volume")) {
      const std::string_view name = FormulaIdName(formulaId);
      message = Format("Parameter %d of function %.*s() must be \"issues\" or \"volume\".", index + 1,
                       static_cast<int>(name.size()), name.data());
      return 1;
    }
  }
  return 0;
}

// Checks the compiled parameters against the routine's description: count, the kind of string the
// routine allows, each parameter's data type, then the minimum and maximum of constant values.
int CheckCallParameters(const FormulaParamInfo& info, std::string_view name, ExpressionNode* const* params,
                        int paramCount, int32_t stringKind, std::string& message) {
  const int nameLength = static_cast<int>(name.size());
  // Example: paramCount 2 and altParamCount 1 accept one or two parameters; three give "The
  // correct number is 1 or 2.".
  if (paramCount != info.paramCount && (info.altParamCount == -1 || paramCount != info.altParamCount)) {
    if (info.altParamCount == -1) {
      message = Format("Incorrect number of parameters in formula '%.*s'.  The correct number is %d.", nameLength,
                       name.data(), info.paramCount);
    } else {
      message = Format("Incorrect number of parameters in formula '%.*s'.  The correct number is %d or %d.", nameLength,
                       name.data(), info.altParamCount, info.paramCount);
    }
    return 1;
  }
  // usage 2 refuses stringKind 1 and usage 1 refuses stringKind 2, each with its own message.
  if (info.usage == 2 && stringKind == 1) {
    message = Format("Formula '%.*s' is allowed only on Exit Strings.", nameLength, name.data());
    return 1;
  }
  if (info.usage == 1 && stringKind == 2) {
    message = Format("Formula '%.*s' is allowed only on Entry Strings.", nameLength, name.data());
    return 1;
  }
  for (int k = 0; k < paramCount && k < kFormulaParams; ++k) {
    ExpressionNode* list = params[k];
    // A missing list and a script variable pass, their types being known only when run.
    if (!list || list->kind == kNodeScriptVariable) continue;
    const int32_t type = info.paramType[k];
    const int32_t dataType = list->dataType;
    const char* required = nullptr;
    if (type == kTypeInteger && dataType != kTypeInteger) required = "Integer";
    // A Numeric parameter takes integers as well as numbers.
    if (type == kTypeNumber && dataType != kTypeInteger && dataType != kTypeNumber) required = "Numeric";
    if (type == kTypeAveraging && dataType != kTypeAveraging) required = "Simple/Weighted/Exponential";
    if (type == kTypeText && dataType != kTypeText) required = "String";
    if (type == kTypeLeverage && dataType != kTypeLeverage) required = "Leveraged/Unleveraged";
    if (required) {
      message = Format("Parameter %d of function %.*s() contains an invalid data type.  %s value is required.", k + 1,
                       nameLength, name.data(), required);
      return 1;
    }
    // Bounds apply only to integer and numeric parameters.
    if (type != kTypeInteger && type != kTypeNumber) continue;
    int varying = 0;
    const double value = EvaluateStatic(list, varying);
    // A value that varies from bar to bar is not checked against the bounds here.
    if (varying) continue;
    for (int bound = 0; bound < 2; ++bound) {
      const double limit = bound == 0 ? info.minimum[k] : info.maximum[k];
      // An infinite limit means that side has no bound. Example: minimum 1 and a constant 0 give
      // "The minimum value for parameter 1 ... is 1.".
      if (std::isinf(limit) || (bound == 0 ? value >= limit : value <= limit)) continue;
      const char* which = bound == 0 ? "minimum" : "maximum";
      if (type == kTypeInteger) {
        message = Format("The %s value for parameter %d of function %.*s() is %d.", which, k + 1, nameLength, name.data(),
                         static_cast<int>(std::trunc(limit)));
      } else {
        std::string text;
        FormatDecimal(limit, text, 1, 6);
        message = Format("The %s value for parameter %d of function %.*s() is %s.", which, k + 1, nameLength,
                         name.data(), text.c_str());
      }
      return 1;
    }
  }
  return 0;
}

// Identifies the routine, takes its description, then checks and compiles each parameter as a side
// of its own; the count, types and bounds are checked once all are compiled.
int CompileFormulaCall(std::string_view callText, ExpressionNode* node, int mode, char* errorText, EvalContext* c) {
  const int32_t formulaId = LookupFormulaId(callText);
  if (formulaId == 0) {
    return Fail(c, errorText, Format("Unidentified formula: %.*s", static_cast<int>(callText.size()), callText.data()));
  }
  // The text up to this "(" is the call's name.
  const size_t open = callText.find('(');
  if (formulaId == kFormulaLibraryCustom || formulaId == kFormulaScriptCustom) {
    // A custom name is kept up to 50 characters before its "(", without trailing blanks, for
    // describe mode.
    std::string custom(callText.substr(0, std::min(open, kCustomNameLength)));
    TrimTrailingBlanks(custom);
    std::snprintf(node->customName, sizeof node->customName, "%s", custom.c_str());
  }
  FormulaParamInfo info;
  std::string name;
  // The description's failure text is already in the context's errorText.
  if (DescribeRoutine(c, formulaId, node->customName, info, name) != 0) return FailWithContextText(c, errorText);
  node->dataType = info.resultType;
  node->kind = info.nodeKind;
  node->formulaId = formulaId;

  std::string_view inner = callText.substr(open + 1);
  // Only the final ")" is removed; an inner one stays in the last parameter.
  if (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
  std::array<std::string_view, kFormulaParams> params;
  const size_t paramCount = SplitParameters(inner, params);
  const bool switching = formulaId == kFormulaSymbol || formulaId == kFormulaPeriod || formulaId == kFormulaSector;
  std::string message;
  for (size_t k = 0; k < paramCount; ++k) {
    const int index = static_cast<int>(k);
    if (CheckParameterText(formulaId, index, params[k], info.paramName[k], message)) return Fail(c, errorText, message);
    // The first parameter of symbol(), period() and sector() is the switch's text and any sPeriod
    // parameter a periodicity, so neither is compiled as an expression.
    if ((switching && index == 0) || std::string_view(info.paramName[k]) == "sPeriod") continue;
    if (std::string_view(info.paramName[k]) == "qsSector" && CheckSectorName(c, params[k], message)) {
      return Fail(c, errorText, message);
    }
    // formulaCalled is saved and cleared so it shows whether this parameter alone calls a formula,
    // then restored for the enclosing call.
    const uint8_t kept = c->formulaCalled;
    c->formulaCalled = 0;
    ExpressionNode* list = nullptr;
    if (CompileSide(params[k], "", mode, errorText, c, list)) return 1;
    const bool called = c->formulaCalled != 0;
    c->formulaCalled = kept;
    if (info.isStatic[k] && called) {
      return Fail(c, errorText,
                  Format("Parameter %d in formula %s is a static variable and cannot change from one day to the next.",
                         index + 1, name.c_str()));
    }
    node->params[k] = list;
    // The second parameter of ref() and dirref() is also kept as the node's offset expression.
    if ((formulaId == kFormulaRef || formulaId == kFormulaDirRef) && index == 1) node->offsetExpression = list;
  }
  if (CheckCallParameters(info, name, node->params, static_cast<int>(paramCount), c->stringKind, message)) {
    return Fail(c, errorText, message);
  }
  return 0;
}

// ---- Static values ----

namespace {

double StaticOperand(const ExpressionNode* node, double sign, int& varying) {
  switch (node->kind) {
    case kNodeInteger: return static_cast<double>(node->integerValue) * sign;
    case kNodeReal: return node->realValue * sign;
    case kNodeOpen:
    case kNodeHigh:
    case kNodeLow:
    case kNodeClose:
    case kNodeVolume:
    case kNodeOpenInterest: return 1;
    case kNodeEntryPrice:
    case kNodeDaysHeld:
    case kNodeDate: return sign;
    case kNodeFormula: varying = 1; return 0;
    default: return 0;
  }
}

double StaticJoin(double accumulator, double value, int32_t operation) {
  switch (operation) {
    case kOperatorAdd: return accumulator + value;
    case kOperatorSubtract: return accumulator - value;
    case kOperatorMultiply: return accumulator * value;
    // Division goes through SafeDivide.
    case kOperatorDivide: return SafeDivide(accumulator, value);
    default: return 0;
  }
}

// The nodes from `node` on while their level is at least `level`; `node` ends on the first
// node after them. With `firstAsAdd` the first node joins as an addition (a run without a head).
double StaticWalk(ExpressionNode*& node, int32_t level, int& varying, bool firstAsAdd) {
  // Starts from 0 and joins each value with its node's operator, so a leading subtraction gives a
  // negative result: "-5" walks as 0 - 5.
  double accumulator = 0;
  bool first = true;
  while (node && node->level >= level) {
    ExpressionNode* current = node;
    const double sign = current->negate ? -1.0 : 1.0;
    double value = 0;
    // A group head's value is the walk of the deeper nodes after it, times the head's sign, joined
    // by the head's operator.
    if (current->isGroup) {
      node = current->next;
      value = node && node->level > current->level ? sign * StaticWalk(node, current->level + 1, varying, false) : 0;
    } else if (current->level > level) {
      // Deeper nodes without a head of their own are walked as one value joined by the first's
      // operator.
      value = StaticWalk(node, current->level, varying, true);
    } else {
      value = StaticOperand(current, sign, varying);
      node = current->next;
    }
    // Example: 2 * (3 + 4) after precedence is a group head at level 0 over 2 and the group (3 +
    // 4); the walk gives 2 * 7 = 14.
    accumulator = StaticJoin(accumulator, value, first && firstAsAdd ? kOperatorAdd : current->operation);
    first = false;
  }
  return accumulator;
}

}  // namespace

// A null list counts as varying, so no bound is checked against it.
double EvaluateStatic(ExpressionNode* list, int& isVarying) {
  isVarying = 0;
  if (!list) {
    isVarying = 1;
    return 0;
  }
  int32_t level = list->level;
  // The walk starts at the lowest level in the list, which need not be the first node's.
  for (const ExpressionNode* node = list; node; node = node->next) level = std::min(level, node->level);
  ExpressionNode* node = list;
  return StaticWalk(node, level, isVarying, false);
}

// ---- The whole formula ----

namespace {

// Compiles each node once, then its and-children and its or-children in list order; the first
// failure stops the compiles that would follow.
int CompileConditionTree(ConditionNode* node, int mode, char* errorText, EvalContext* c) {
  // compiled and split stop a node from being split or compiled again when the tree is walked a
  // second time.
  if (!node->compiled) {
    node->compiled = 1;
    if (!node->split) {
      if (SplitComparison(node, errorText, c)) return 1;
      node->split = 1;
    }
    // A node left without text has no sides and keeps null expression lists.
    if (node->textLength > 0) {
      if (CompileExpression(node, 1, mode, errorText, c)) return 1;
      if (CompileExpression(node, 2, mode, errorText, c)) return 1;
    }
  }
  int failed = 0;
  ForEachChild(node->andList, [&](ConditionNode* child) {
    if (!failed) failed = CompileConditionTree(child, mode, errorText, c);
  });
  ForEachChild(node->orList, [&](ConditionNode* child) {
    if (!failed) failed = CompileConditionTree(child, mode, errorText, c);
  });
  return failed;
}

// Quotes, parentheses and a ")" followed by "(". 0, or 1 with the message set.
int CheckFormulaText(std::string_view text, char* errorText, EvalContext* c) {
  // Quotes are counted anywhere; an odd count is refused first.
  size_t quotes = 0;
  for (char ch : text) quotes += ch == '"';
  if (quotes % 2) return Fail(c, errorText, "Missing closing quotation mark.");
  long opens = 0, closes = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      i = SkipQuoted(text, i);
      continue;
    }
    opens += text[i] == '(';
    closes += text[i] == ')';
    ++i;
  }
  // Only the totals are compared, so ")(" alone passes this count and is caught by the loop below.
  if (opens > closes) return Fail(c, errorText, "Missing closing parenthese.");
  if (closes > opens) return Fail(c, errorText, "Too many closing parentheses.");
  // This loop does not skip quoted text. Example: "(c > o) (v > 1)" fails with "Missing operator:
  // (v > 1)".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ')') continue;
    size_t k = i + 1;
    while (k < text.size() && text[k] == ' ') ++k;
    if (k < text.size() && text[k] == '(') return Fail(c, errorText, WithRest("Missing operator: ", text.substr(k)));
  }
  return 0;
}

}  // namespace

// Returns -1 when the pre-pass or the text checks fail, 1 when the tree or a node fails to
// compile, 0 on success; the error state is cleared first so an earlier failure does not show.
int CompileFormula(std::string_view text, int mode, char* errorText, ConditionNode* root, EvalContext* context,
                   int freeSubConditions) {
  if (errorText) errorText[0] = 0;
  context->errorFlag = 0;
  context->errorText[0] = 0;
  const ContextPass pass(context);

  CompileScratchText scratch;
  std::string& work = *scratch;
  // Comments are removed into the scratch buffer, so the caller's text is never changed.
  StripFormulaComments(text, work, 1, 0);
  TrimTrailingBlanks(work);
  ExpandVariableCalls(work);

  // A top-level compile frees the sub-condition and numsymbols records of an earlier compile;
  // their counters are not reset here.
  if (freeSubConditions) {
    FreeSubConditions(context);
    FreeNumSymbolsConditions(context);
  }
  // The pre-pass writes its failure into the context only, so it is copied to the caller's buffer
  // here.
  if (PrepareSubConditions(context, work, mode)) {
    FailWithContextText(context, errorText);
    return -1;
  }
  if (CheckFormulaText(work, errorText, context)) return -1;
  // The tree is built in full before any node is split or compiled.
  if (BuildConditionTree(work, root, errorText, context)) return 1;
  if (CompileConditionTree(root, mode, errorText, context)) return 1;
  return 0;
}

// ---- Writing a tree back ----

namespace {

// Counts the non-null children in the list.
int CountChildren(const LinkList& list) {
  int count = 0;
  ForEachChild(list, [&](ConditionNode*) { ++count; });
  return count;
}

// Writes the node's text, then its and-children joined by " and ", then its or-children joined by
// " or ". Parentheses go around a node with and-children under a parent with or-children, or the
// reverse, keeping the grouping the tree holds.
void FormatNode(const ConditionNode* node, std::string& out, int parentAnds, int parentOrs, bool& joined) {
  const int ands = CountChildren(node->andList);
  const int ors = CountChildren(node->orList);
  const bool open = (ands > 0 && parentOrs > 0) || (ors > 0 && parentAnds > 0);
  if (open) out += '(';
  // A node with text clears joined, so the next child writes its joiner first.
  if (node->text[0]) {
    out += node->text;
    joined = false;
  }
  auto children = [&](const LinkList& list, std::string_view joiner) {
    ForEachChild(list, [&](ConditionNode* child) {
      // joined stays true through nodes without text, so no joiner is written twice in a row.
      if (!joined && !out.empty()) {
        out += joiner;
        joined = true;
      }
      FormatNode(child, out, ands, ors, joined);
    });
  };
  children(node->andList, " and ");
  children(node->orList, " or ");
  if (open) out += ')';
}

}  // namespace

// Zero parent counts put no parentheses around the top node; a caller formatting a subtree may
// pass its parent's counts instead.
void FormatConditionTree(const ConditionNode* node, std::string& text, int parentAnds, int parentOrs) {
  // Set at the start: a node without text of its own passes the joiner on to its first child.
  bool joined = true;
  FormatNode(node, text, parentAnds, parentOrs, joined);
}

}  // namespace mv
