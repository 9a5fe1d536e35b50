// The combination builder thread, its requests and the attempts of each mode (see the header).
#include "setups/StrategyBuilder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/Keywords.h"
#include "core/FixedText.h"
#include "core/EventSink.h"
#include "core/JobControl.h"
#include "core/Numbers.h"
#include "core/RandomSeed.h"
#include "core/RuleTexts.h"
#include "core/StartThread.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "formula/EvalContext.h"
#include "formula/FormulaNodes.h"
#include "formula/LoadVariables.h"
#include "formula/ParameterShifts.h"
#include "formula/StrategyTexts.h"
#include "run/FormulaVariables.h"
#include "run/ResultsLoop.h"
#include "run/SearchRun.h"
#include "run/SymbolLists.h"
#include "setups/CombinationStrings.h"

namespace mv {
namespace {

constexpr int kBuilderIdentTag = 1;  // "key1": the ident of str and of pgp
constexpr int kOcsIdentTag = 0;  // "key": STR(ident, 9, 0)

// Start, stop and every whole request exclude each other.
std::mutex BuilderLock;

// How one attempt ended.
enum class Attempt { Success, Rejected, Duplicate, Error, End };

std::string Formatted(const char* format, std::string_view value) {
  char text[1024];
  std::snprintf(text, sizeof text, format, std::string(value).c_str());
  return text;
}

// "\"" name "\"" with every "/" made a blank (AutoSearch and Multi-System names).
std::string QuotedBlankSlashes(std::string name) {
  ReplaceChar(name, '/', ' ');
  return "\"" + name + "\"";
}

// The default order types of a candidate without any: market orders at the next open.
std::string DefaultConditions() {
  std::string text;
  FormatOrderTypes(text, kDefaultOrderPrice, kDefaultOrderPrice, kOrderMarket, kOrderMarket);
  return text;
}

// The four texts of a candidate.
struct Texts {
  std::string entry, exit, rank, conditions;
  std::array<std::string*, 4> All() { return {&entry, &exit, &rank, &conditions}; }
  std::array<const std::string*, 4> All() const { return {&entry, &exit, &rank, &conditions}; }
};

// `to` with each text the source's text with the variables put in.
void Render(const std::vector<FormulaVariable>& values, const Texts& from, Texts& to) {
  const auto sources = from.All();
  const auto targets = to.All();
  for (size_t i = 0; i < 4; ++i) CreateWorkingListbox(values, *sources[i], *targets[i]);
}

void ReplaceIndexSymbols(std::string& text, const std::string (&symbols)[3]) {
  for (int i = 0; i < 3; ++i) {
    if (!symbols[i].empty()) strmacro(text, "$index" + std::to_string(i + 1), symbols[i]);
  }
}

// The context's variables with their drawn values.
std::vector<FormulaVariable> DrawnValues(EvalContext* context) {
  std::vector<FormulaVariable> values;
  int32_t position = 0;
  int32_t end = 0;
  for (auto* cell = context->variables.HashTableNext(position, end); !end;
       cell = context->variables.HashTableNext(position, end)) {
    const auto* value = static_cast<const VariableValue*>(cell->payload);
    if (!cell->key || !value) continue;
    FormulaVariable v;
    v.name = cell->key;
    v.type = value->dataType == kTypeInteger ? VARIABLE_INTEGER : VARIABLE_REAL;
    v.value = value->value;
    values.push_back(std::move(v));
  }
  std::sort(values.begin(), values.end(),
            [](const FormulaVariable& a, const FormulaVariable& b) { return a.name < b.name; });
  return values;
}

}  // namespace

struct StrategyBuilder::State {
  int32_t mode = 0;
  int32_t setupIdent = 0;
  int32_t sectorIdent = 0;
  int32_t count = 0;
  const OneClickResult* oneClickRow = nullptr;
  int32_t oneClickKind = 0;
  AutoSearchPools pools;
  std::string indexSymbols[3];
  std::atomic<int32_t> running{0};
  std::atomic<int32_t> busy{0};
  int32_t errorFlag = 0;
  std::string errorText;

  // The mailbox between the asking thread and the builder thread.
  std::mutex mutex;
  std::condition_variable wake;
  bool ready = false;
  bool quit = false;
  BuilderRequest* pending = nullptr;
  bool answered = false;
  int outcome = 0;
  std::thread thread;

  RandomStream stream{0};
  EvalContext* context = nullptr;
  // The strategy of modes 1 and 100 when the request brings none, and its state before the
  // first attempt.
  std::unique_ptr<StrategySetup> strategy;
  std::unique_ptr<StrategySetup> savedSetup;
  std::unique_ptr<CombinationResult> image = std::make_unique<CombinationResult>();
  // The builder's own look into itr when the run lends it none.
  TableHandle itr;
  KnownCombinations known;
  // The name of the Multi-System member compiled last, and whether a member of the same
  // strategy as the one before it keeps that member's values ("UseTolvSettings").
  std::string lastMemberName;
  bool useTolv = false;
  // The attempts of the current request whose strings overflowed.
  int32_t overflows = 0;
  // The AutoSearch candidates of the current request that compiled (found stored or not), and
  // the compiler's message of the last one that did not.
  int32_t compiled = 0;
  std::string compileFailure;

  void Run();
  int Request(BuilderRequest& request);
  Attempt AutoSearchAttempt(BuilderRequest& request, int32_t attempts, int32_t& side);
  // The sector an Auto Search attempt puts in: its ident, its quoted name when known yet, and
  // whether a run over several sectors puts each sector's name in by itself.
  struct AttemptSector {
    int32_t group = 0;
    std::string name;
    bool named = false;
    bool perSectorRun = false;
  };
  bool ChooseAttemptSector(BuilderRequest& request, bool oneClick, AttemptSector& choice);
  Attempt UnbuiltAttempt(BuilderRequest& request, int built, int32_t attempts, bool oneClick, int32_t candidateSide);
  bool RenderAttempt(BuilderRequest& request, const CombinationStrings& strings, const std::string& name, bool oneClick,
                     Texts& rendered, Texts& handed, std::string& variables);
  Attempt StrategyAttempt(BuilderRequest& request, int32_t& side);
  Attempt MultiSystemAttempt(BuilderRequest& request);
  int FindStored(BuilderRequest& request, CombinationResult& row);
  int FindStoredMemo(CombinationResult& row, const Texts& texts);
  bool Compiles(const Texts& rendered, std::string& message);
  // A OneClick candidate that does not compile is rejected and the search goes on: an event
  // names it, once per entry and exit texts.
  void ReportRejected(const BuilderRequest& request, const Texts& rendered, const std::string& message);
  std::unordered_set<std::string> reportedRejections;
  void ClearImage() {
    std::memset(static_cast<void*>(image.get()), 0, sizeof *image);
  }
};

namespace {

// The first entry of the list whose key is the request's sector, else the first entry; null
// for an empty list.
const BuilderSectorEntry* SectorByKey(const BuilderRequest& request) {
  if (!request.Sectors || request.Sectors->empty()) return nullptr;
  for (const BuilderSectorEntry& entry : *request.Sectors) {
    if (entry.Key == request.SectorIdent) return &entry;
  }
  return &request.Sectors->front();
}

const BuilderSectorEntry* RandomSector(const BuilderRequest& request) {
  if (!request.Sectors || request.Sectors->empty()) return nullptr;
  const int32_t last = static_cast<int32_t>(request.Sectors->size()) - 1;
  return &(*request.Sectors)[static_cast<size_t>(RandomInRange(0, last))];
}

// The sector of the request's list that an attempt uses: the entry of the request's key
// (`byKey`, OneClick runs) or one drawn at random; its ident and its name in double quotes.
// False, with the message, when the list is empty.
bool UseListedSector(BuilderRequest& request, bool byKey, int32_t& group, std::string& name) {
  const BuilderSectorEntry* entry = byKey ? SectorByKey(request) : RandomSector(request);
  if (!entry) {
    request.Message = kNoSectorSetupText;
    return false;
  }
  group = entry->SectorIdent;
  name = entry->Name;
  QuoteText(name);
  return true;
}

// A sector's name by ident in a database's pgp; "All Securities" for 0; false when missing.
bool SectorName(TableHandle* db, int32_t ident, std::string& name) {
  if (ident == 0) {
    name = "All Securities";
    return true;
  }
  SectorRecord sector{};
  sector.grp_ident = ident;
  LockedLocalHandle local(db);
  std::string ignored;
  if (!local.Has(TABLE_PGP) || cbchain(nullptr, local.get(), &sector, nullptr, kBuilderIdentTag, &ignored) != 0) {
    return false;
  }
  name = FixedText(sector.grp_name);
  return true;
}

// The side a request asks for: 0 long, 1 short, 2 drawn per candidate.
int32_t RequestedSide(const BuilderRequest& request) {
  return request.SideWanted == 1 ? 0 : request.SideWanted == 2 ? 1 : 2;
}

int32_t DrawSide(int32_t side) {
  if (side == 0 || side == 1) return side;
  return RandomInRange(1, 100) > 50 ? 1 : 0;
}

// The side of an AutoSearch candidate: the request's, or, when the request draws it, a side the
// setup's primary rules can begin (a setup whose primary rules serve one side never draws the
// other, which could not be built).
int32_t DrawAutoSearchSide(int32_t side, const AutoSearchPools& pools) {
  if (side == 0 || side == 1) return side;
  const bool servesLong = PrimaryServesSide(pools, 0);
  const bool servesShort = PrimaryServesSide(pools, 1);
  if (servesLong != servesShort) return servesShort ? 1 : 0;
  // Neither side: the long one, so that the message of a setup without primary rules is always
  // the same.
  if (!servesLong) return 0;
  return DrawSide(side);
}

// The image's texts as the run stores them: the rank with its direction character, the order
// types written out again from what they say.
void StoreForm(CombinationResult& image, const Texts& texts) {
  CopyFixedText(image.entry_string, texts.entry);
  CopyFixedText(image.exit_string, texts.exit);
  std::string rank;
  if (!texts.rank.empty()) rank = (texts.rank[0] == '>' ? ">" : "<") + texts.rank.substr(1);
  CopyFixedText(image.rank, rank);
  std::string entryPrice, exitPrice, conditions;
  int32_t entryKind = 0, exitKind = 0;
  ParseOrderTypes(texts.conditions.empty() ? DefaultConditions() : texts.conditions, entryPrice, exitPrice,
                  entryKind, exitKind);
  FormatOrderTypes(conditions, entryPrice, exitPrice, entryKind, exitKind);
  CopyFixedText(image.conditions, conditions);
}

// A found candidate into the request: its texts (the variables' values in them), its side and
// result group, and its values as the row's variables text.
void HandOver(BuilderRequest& request, const Texts& texts, int32_t side, int32_t group, const std::string& variables) {
  request.Entry = texts.entry;
  request.Exit = texts.exit;
  request.Rank = texts.rank;
  request.Conditions = texts.conditions;
  request.Variables.clear();
  request.IsShort = side == 1 ? 1 : 0;
  request.ResultSectorIdent = group;
  if (request.Row) CopyFixedText(request.Row->variables, variables);
}

}  // namespace

bool StrategyBuilder::State::Compiles(const Texts& rendered, std::string& message) {
  const std::string_view rank =
      rendered.rank.size() > 1 ? std::string_view(rendered.rank).substr(1) : std::string_view();
  const std::pair<std::string_view, int32_t> formulas[] = {{rendered.entry, 1}, {rendered.exit, 2}, {rank, 0}};
  for (const auto& [text, kind] : formulas) {
    if (text.empty()) continue;
    if (EvaluateFormulaText(context, text, std::string(), kind, 0) == 0) {
      message = context->errorText;
      return false;
    }
  }
  return true;
}

void StrategyBuilder::State::ReportRejected(const BuilderRequest& request, const Texts& rendered,
                                            const std::string& message) {
  if (!reportedRejections.insert(rendered.entry + '\v' + rendered.exit).second) return;
  std::vector<char> text(request.RunLabel.size() + message.size() + rendered.entry.size() + rendered.exit.size() +
                         std::strlen(kOneClickCandidateFailedText));
  std::snprintf(text.data(), text.size(), kOneClickCandidateFailedText, request.RunLabel.c_str(), message.c_str(),
                rendered.entry.c_str(), rendered.exit.c_str());
  LogEvent(EVENT_INFO | EVENT_ERROR, text.data());
}

int StrategyBuilder::State::FindStored(BuilderRequest& request, CombinationResult& row) {
  DatabaseLockGuard lock;
  TableHandle* handle = request.Known && request.RowTable ? request.RowTable : &itr;
  KnownCombinations& rows = request.Known && request.RowTable ? *request.Known : known;
  if (!handle->table || handle->folder != ResultsDb.folder) {
    CloseTable(handle);
    handle->folder = ResultsDb.folder;
    if (OpenTable(handle, TABLE_ITR) != 0) return 0;
  }
  return rows.Find(handle, row);
}

int StrategyBuilder::State::FindStoredMemo(CombinationResult& row, const Texts& texts) {
  DatabaseLockGuard lock;
  LocalTableHandle local(&ResultsDb);
  return FindDuplicateCombinationMemo(&local.handle, row, texts.entry, texts.exit, texts.rank, texts.conditions);
}

// The sector of an attempt: drawn or looked up in the sector list, else the run's first sector
// item; false when the list gives none.
bool StrategyBuilder::State::ChooseAttemptSector(BuilderRequest& request, bool oneClick, AttemptSector& choice) {
  choice.group = sectorIdent;
  if (oneClick || request.SectorIdent == kSectorListsOrRandom) {
    if (!UseListedSector(request, oneClick, choice.group, choice.name)) return false;
    // Outside OneClick the name is read with the sector's ident below.
    if (oneClick) {
      ReplaceChar(choice.name, '/', ' ');
      choice.named = true;
    }
  } else if (request.Results && !request.Results->empty()) {
    const CombinationWork& first = *request.Results->front();
    choice.group = first.ResultGroupIdent;
    choice.name = QuotedBlankSlashes(first.SectorIdent == 0 ? std::string("All Securities") : first.SectorName);
    choice.named = true;
    // A run over several sectors puts each sector's name in by itself.
    choice.perSectorRun = request.Results->size() > 1;
  }
  return true;
}

// An attempt whose strings could not be built: a text too long is retried until the attempts
// run out, and a setup without a primary rule of the side ends the search.
Attempt StrategyBuilder::State::UnbuiltAttempt(BuilderRequest& request, int built, int32_t attempts, bool oneClick,
                                               int32_t candidateSide) {
  const AutoSearchSetup& setup = *pools.setup;
  if (built == 1) {
    if (attempts >= kBuilderOverflowAttempts) {
      const std::string text = Formatted(kOverflowEndText, FixedText(setup.grp_name));
      LogEvent(3, text);
      // A search none of whose attempts could build its strings has failed; one that built
      // others before (found stored or rejected) has run out of combinations it can build, and
      // so has a OneClick optimisation series.
      if (!oneClick && overflows >= attempts) {
        request.Message = text;
        return Attempt::Error;
      }
      request.Message = kAutoSearchCompleteText;
      return Attempt::End;
    }
    ++overflows;
    LogEvent(1, Formatted(kOverflowRetryText, FixedText(setup.grp_name)));
    return Attempt::Rejected;
  }
  if (built == 2) {
    // No primary rule of the setup begins a combination of the side the run asks for: the
    // search cannot build any.
    const std::string text =
        Formatted(candidateSide == 0 ? kNoLongPrimaryText : kNoShortPrimaryText, FixedText(setup.grp_name));
    LogEvent(3, text);
    request.Message = text;
    return Attempt::Error;
  }
  return Attempt::Rejected;
}

// The built strings with the index symbols and variable calls put in, their variables drawn:
// `rendered` with the sector's name and the drawn values put in (compiled to check it),
// `handed` without the sector's name. False when the variables or the compile fail.
bool StrategyBuilder::State::RenderAttempt(BuilderRequest& request, const CombinationStrings& strings,
                                           const std::string& name, bool oneClick, Texts& rendered, Texts& handed,
                                           std::string& variables) {
  Texts texts{strings.entry, strings.exit, strings.rank, strings.conditions};
  for (std::string* text : texts.All()) {
    ReplaceIndexSymbols(*text, indexSymbols);
    ExpandVariableCalls(*text);
  }
  Texts withSector = texts;
  for (std::string* text : withSector.All()) strmacro(*text, "$cursector", name);
  char message[kErrorTextSize] = {};
  if (LoadFormulaVariables(strings.variables, 0, message, nullptr, context, withSector.entry, withSector.exit,
                           withSector.rank, withSector.conditions, 0) != 0) {
    compileFailure = message;
    return false;
  }
  const std::vector<FormulaVariable> values = DrawnValues(context);
  Render(values, withSector, rendered);
  Render(values, texts, handed);
  std::string compileError;
  if (!Compiles(rendered, compileError)) {
    if (oneClick || request.OneClick) ReportRejected(request, rendered, compileError);
    compileFailure = compileError;
    return false;
  }
  ++compiled;
  CreateSecondWorkingListbox(values, variables);
  return true;
}

Attempt StrategyBuilder::State::AutoSearchAttempt(BuilderRequest& request, int32_t attempts, int32_t& side) {
  const bool oneClick = mode == ModeOneClickAutoSearch;
  const AutoSearchSetup& setup = *pools.setup;
  request.RuleIdents.clear();
  request.AutoSearchIdent = setup.grp_ident;

  // The sector: drawn or looked up in the sector list, else the run's first sector item.
  AttemptSector choice;
  if (!ChooseAttemptSector(request, oneClick, choice)) return Attempt::Error;
  const int32_t group = choice.group;
  std::string& name = choice.name;

  const int32_t candidateSide = oneClick ? side : DrawAutoSearchSide(side, pools);
  CombinationStrings strings;
  const int built = BuildCombinationStrings(pools, oneClick ? oneClickRow : nullptr, candidateSide, strings,
                                            request.RuleIdents);
  if (built == 1 || built == 2) return UnbuiltAttempt(request, built, attempts, oneClick, candidateSide);
  if (strings.entry.empty() || strings.exit.empty()) return Attempt::Rejected;
  if (!choice.named) {
    if (!SectorName(&SystemDb, group, name)) return Attempt::Rejected;
    name = QuotedBlankSlashes(name);
  }
  Texts rendered, handed;
  std::string variables;
  if (!RenderAttempt(request, strings, name, oneClick, rendered, handed, variables)) return Attempt::Rejected;

  ClearImage();
  CombinationResult& row = *image;
  row.str_ident = request.Setup ? request.Setup->ident : -setup.grp_ident;
  row.pgp_ident = group;
  StoreForm(row, rendered);
  if (!oneClick) {
    std::strcpy(row.ls, candidateSide == 1 ? "S" : "L");
    // A request that draws its side keeps the side of its first tested candidate.
    side = candidateSide;
  }
  if (!request.Single && FindStored(request, row) != 0) return Attempt::Duplicate;

  Texts& out = choice.perSectorRun ? handed : rendered;
  if (out.conditions.empty()) out.conditions = DefaultConditions();
  HandOver(request, out, side, group, variables);
  return Attempt::Success;
}

Attempt StrategyBuilder::State::StrategyAttempt(BuilderRequest& request, int32_t& side) {
  const bool oneClick = mode == ModeOneClickStrategy;
  StrategySetup* working = request.Setup ? request.Setup : strategy.get();
  if (!working) {
    request.Message = "Unable to locate requested Strategy setups.";
    return Attempt::Error;
  }
  if (!savedSetup) savedSetup = std::make_unique<StrategySetup>(*working);
  if (working != savedSetup.get()) std::memcpy(static_cast<void*>(working), savedSetup.get(), sizeof *working);
  Texts texts{std::string(FixedText(working->entry_str)), std::string(FixedText(working->exit_str)),
              std::string(FixedText(working->rank)), std::string(FixedText(working->conditions))};
  for (std::string* text : texts.All()) ExpandVariableCalls(*text);
  CopyFixedText(working->entry_str, texts.entry);
  CopyFixedText(working->exit_str, texts.exit);
  CopyFixedText(working->rank, texts.rank);
  CopyFixedText(working->conditions, texts.conditions);
  request.RuleIdents.clear();

  char message[kErrorTextSize] = {};
  if (LoadFormulaVariables(std::string(FixedText(working->variables)), 0, message, nullptr, context, texts.entry,
                           texts.exit, texts.rank, texts.conditions, 0) != 0) {
    request.Message = Formatted(kStrategyErrorText, message);
    return Attempt::Error;
  }
  const std::vector<FormulaVariable> values = DrawnValues(context);
  Texts kept;
  Render(values, texts, kept);

  // The sector.
  int32_t group = sectorIdent;
  std::string name;
  if (oneClick || request.SectorIdent == kSectorListsOrRandom) {
    if (!UseListedSector(request, oneClick, group, name)) return Attempt::Error;
  } else if (request.SectorIdent <= 0) {
    name = "\"All Securities\"";
    if (request.Results && !request.Results->empty()) group = request.Results->front()->ResultGroupIdent;
  } else {
    if (!SectorName(&SecuritiesDb, request.SectorIdent, name)) {
      request.Message = kNoSectorSetupText;
      return Attempt::Error;
    }
    name = "\"" + name + "\"";
    if (request.Results && !request.Results->empty()) group = request.Results->front()->ResultGroupIdent;
  }

  Texts rendered = kept;
  for (std::string* text : rendered.All()) {
    strmacro(*text, "$cursector", name);
    ReplaceIndexSymbols(*text, indexSymbols);
  }
  std::string compileError;
  if (!Compiles(rendered, compileError)) {
    // An optimisation series of a OneClick search ends without its strategy, not the search.
    if (oneClick) {
      ReportRejected(request, rendered, compileError);
      return Attempt::Rejected;
    }
    request.Message = Formatted(kStrategyErrorText, compileError);
    return Attempt::Error;
  }
  std::string variables;
  CreateSecondWorkingListbox(values, variables);

  if (!request.Single) {
    ClearImage();
    CombinationResult& row = *image;
    row.str_ident = working->ident;
    row.pgp_ident = group;
    StoreForm(row, rendered);
    const int32_t candidateSide = oneClick ? side : DrawSide(side);
    if (!oneClick) std::strcpy(row.ls, candidateSide == 1 ? "S" : "L");
    if (FindStored(request, row) != 0) return Attempt::Duplicate;
    side = candidateSide;
  }
  for (std::string* text : kept.All()) ReplaceIndexSymbols(*text, indexSymbols);
  HandOver(request, kept, side, group, variables);
  return Attempt::Success;
}

Attempt StrategyBuilder::State::MultiSystemAttempt(BuilderRequest& request) {
  if (!request.Members) {
    request.Message = "No member systems were given for the Multi-System evaluation.";
    return Attempt::Error;
  }
  Texts combination{"\v", "\v", "\v", "\v"};
  request.RuleIdents.clear();
  for (MultiSystemMemberWork& member : *request.Members) {
    if (!member.Setup) continue;
    StrategySetup& setup = *member.Setup;
    if (!member.SavedSetup) member.SavedSetup = std::make_unique<StrategySetup>(setup);
    std::memcpy(static_cast<void*>(&setup), member.SavedSetup.get(), sizeof setup);
    Texts texts{std::string(FixedText(setup.entry_str)), std::string(FixedText(setup.exit_str)),
                std::string(FixedText(setup.rank)), std::string(FixedText(setup.conditions))};
    for (std::string* text : texts.All()) ExpandVariableCalls(*text);
    const std::string memberName(FixedText(setup.name));
    // A member that runs the strategy of the member before it takes that member's values.
    const bool again = useTolv && memberName == lastMemberName;
    char message[kErrorTextSize] = {};
    if (!again && LoadFormulaVariables(std::string(FixedText(setup.variables)), 0, message, nullptr, context,
                                       texts.entry, texts.exit, texts.rank, texts.conditions, 0) != 0) {
      request.Message = Formatted(kMemberErrorText, message);
      return Attempt::Error;
    }
    lastMemberName = memberName;
    const std::vector<FormulaVariable> values = DrawnValues(context);
    Texts rendered;
    Render(values, texts, rendered);
    const std::string sector = QuotedBlankSlashes(member.SectorName);
    for (std::string* text : rendered.All()) {
      strmacro(*text, "$cursector", sector);
      ReplaceIndexSymbols(*text, indexSymbols);
    }
    std::string compileError;
    if (!again && !Compiles(rendered, compileError)) {
      request.Message = Formatted(kMemberErrorText, compileError);
      return Attempt::Error;
    }
    CombinationResult& result = *member.MemberResult;
    std::memset(static_cast<void*>(&result), 0, sizeof result);
    result.str_ident = request.Setup ? request.Setup->ident : kMultiSystemIdentBase + setupIdent;
    result.pgp_ident = member.SectorIdent;
    std::string variables;
    CreateSecondWorkingListbox(values, variables);
    CopyFixedText(result.variables, variables);
    CopyFixedText(result.entry_string, rendered.entry);
    CopyFixedText(result.exit_string, rendered.exit);
    CopyFixedText(result.rank, rendered.rank);
    CopyFixedText(result.conditions, rendered.conditions);
    char header[160];
    std::snprintf(header, sizeof header, "%d,%d,%d,%d,%d,%d,%d,%d\v", setup.ident, member.SectorIdent, member.Side,
                  member.Priority, setup.use_first, setup.use_last, request.NoSymbolReuse, request.MaxPositions);
    combination.entry += header + rendered.entry + "\v";
    combination.exit += rendered.exit + "\v";
    combination.rank += rendered.rank + "\v";
    combination.conditions += (rendered.conditions.empty() ? DefaultConditions() : rendered.conditions) + "\v";
  }
  if (!request.Single) {
    ClearImage();
    CombinationResult& row = *image;
    row.str_ident = request.Setup ? request.Setup->ident : kMultiSystemIdentBase + setupIdent;
    row.pgp_ident = request.Row ? request.Row->pgp_ident : 0;
    if (FindStoredMemo(row, combination) != 0) return Attempt::Duplicate;
  }
  request.Entry = combination.entry;
  request.Exit = combination.exit;
  request.Rank = combination.rank;
  request.Conditions = combination.conditions;
  request.Variables.clear();
  return Attempt::Success;
}

int StrategyBuilder::State::Request(BuilderRequest& request) {
  const char* complete = mode == ModeMultiSystem                                  ? kMultiSystemCompleteText
                         : mode == ModeStrategy || mode == ModeOneClickStrategy ? kStrategyCompleteText
                                                                                  : kAutoSearchCompleteText;
  if (mode != ModeAutoSearch && mode != ModeOneClickAutoSearch && mode != ModeStrategy &&
      mode != ModeOneClickStrategy && mode != ModeMultiSystem) {
    request.Message = "The combination builder does not know search mode " + std::to_string(mode) + ".";
    return 1;
  }
  int32_t side = RequestedSide(request);
  lastMemberName.clear();
  overflows = 0;
  compiled = 0;
  compileFailure.clear();
  for (int32_t attempts = 0;;) {
    if (JobStopRequested) {
      request.Message = kBuilderStoppedText;
      return BUILDER_END_NOW;
    }
    Attempt result;
    if (mode == ModeAutoSearch || mode == ModeOneClickAutoSearch) {
      result = AutoSearchAttempt(request, attempts, side);
    } else if (mode == ModeMultiSystem) {
      result = MultiSystemAttempt(request);
    } else {
      result = StrategyAttempt(request, side);
    }
    switch (result) {
      case Attempt::Success:
        ReportProcessorProgress(PROGRESS_STATUS_LINE, "Processing.", 0);
        request.Message.clear();
        return 0;
      case Attempt::Error: return 1;
      case Attempt::End: return BUILDER_NONE_LEFT;
      case Attempt::Duplicate:
        if (attempts == 0) ReportProcessorProgress(PROGRESS_STATUS_LINE, "Creating new combination...", 0);
        [[fallthrough]];
      case Attempt::Rejected:
        if (++attempts >= kBuilderAttempts) {
          // An AutoSearch whose every candidate of the request failed to compile cannot build
          // strategies from its rules: an error, not a search that found them all. (A OneClick
          // search reports each such candidate and goes on.)
          if (mode == ModeAutoSearch && !request.OneClick && compiled == 0 && !compileFailure.empty()) {
            char text[1024];
            std::snprintf(text, sizeof text, kAutoSearchErrorText, std::string(FixedText(pools.setup->grp_name)).c_str(),
                          compileFailure.c_str());
            request.Message = text;
            return 1;
          }
          request.Message = complete;
          return BUILDER_NONE_LEFT;
        }
        break;
    }
  }
}

void StrategyBuilder::State::Run() {
  const RandomStreamScope scope(stream);
  context = CreateEvalContext();
  for (int i = 0; i < 3; ++i) GetIndexSymbol(i + 1, &indexSymbols[i]);
  useTolv = ProgramIniSwitch("UseTolvSettings");
  bool failed = !context;
  if (failed) errorText = "Not enough memory to start the combination builder.";
  if (!failed && (mode == ModeAutoSearch || oneClickKind == 2)) {
    failed = LoadBuilderAutoSearch(setupIdent, indexSymbols, pools, errorText) != 0;
  }
  if (!failed && (mode == ModeStrategy || mode == ModeOneClickStrategy)) {
    auto setup = std::make_unique<StrategySetup>();
    std::memset(setup.get(), 0, sizeof *setup);
    setup->ident = setupIdent;
    LockedLocalHandle local(&SystemDb);
    std::string ignored;
    if (local.Has(TABLE_STR) && cbchain(nullptr, local.get(), setup.get(), nullptr, kBuilderIdentTag, &ignored) == 0) {
      strategy = std::move(setup);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    errorFlag = failed ? 1 : 0;
    ready = true;
  }
  wake.notify_all();
  while (!failed) {
    BuilderRequest* request = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [this] { return quit || pending; });
      if (quit) break;
      request = pending;
      pending = nullptr;
    }
    busy = 1;
    const int answer = Request(*request);
    if (itr.table) {
      // Others write itr between requests through handles of their own: the builder's own look
      // into it is open for one request only (what it learnt of the rows stays known).
      DatabaseLockGuard lock;
      CloseTable(&itr);
    }
    busy = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      outcome = answer;
      answered = true;
    }
    wake.notify_all();
  }
  {
    DatabaseLockGuard lock;
    CloseTable(&itr);
  }
  FreeEvalContext(context);
  context = nullptr;
}

StrategyBuilder::StrategyBuilder() = default;

StrategyBuilder::~StrategyBuilder() { Stop(); }

int StrategyBuilder::Start(int32_t runKind, int32_t setupIdent, int32_t resultSectorIdent, int32_t count,
                           std::string& error) {
  return StartBuilder(runKind, setupIdent, resultSectorIdent, count, nullptr, 0, error);
}

int StrategyBuilder::StartBuilder(int32_t mode, int32_t ident, int32_t sectorIdent, int32_t count,
                                  const OneClickResult* oneClickRow, int32_t oneClickKind, std::string& error) {
  std::lock_guard<std::mutex> lock(BuilderLock);
  error.clear();
  // A start replaces the builder this object started before.
  StopThread();
  auto state = std::make_unique<State>();
  state->oneClickRow = oneClickRow;
  state->oneClickKind = oneClickKind;
  if (mode == ModeOneClick) {
    // The OneClick setup's own search: its AutoSearch over the setup's sectors. A setup that
    // cannot be read leaves ident 0, whose AutoSearch the load then fails to find.
    OneClickSetup setup{};
    setup.ident = ident;
    LockedLocalHandle local(&SystemDb);
    std::string ignored;
    if (local.Has(TABLE_OCS)) (void)cbchain(nullptr, local.get(), &setup, nullptr, kOcsIdentTag, &ignored);
    state->mode = ModeAutoSearch;
    state->setupIdent = setup.ident == ident ? setup.autosearch : 0;
    state->sectorIdent = kSectorListsOrRandom;
    state->count = 100;
  } else {
    state->mode = mode;
    state->setupIdent = ident;
    state->sectorIdent = sectorIdent;
    state->count = count;
  }
  state->stream = RandomStream(NextRandomSeed());
  State* raw = state.get();
  state->thread = StartThread([raw] { raw->Run(); });
  {
    std::unique_lock<std::mutex> mailbox(state->mutex);
    state->wake.wait(mailbox, [raw] { return raw->ready; });
  }
  if (state->errorFlag) {
    error = state->errorText.substr(0, 255);
    state->thread.join();
    return 1;
  }
  state->running = 1;
  state_ = std::move(state);
  return 0;
}

int StrategyBuilder::Next(BuilderRequest& request) {
  std::lock_guard<std::mutex> lock(BuilderLock);
  request.Message.clear();
  if (!state_ || !state_->running) {
    request.Message = kBuilderIdleText;
    return BUILDER_END_NOW;
  }
  State& state = *state_;
  {
    std::lock_guard<std::mutex> mailbox(state.mutex);
    state.pending = &request;
    state.answered = false;
  }
  state.wake.notify_all();
  std::unique_lock<std::mutex> mailbox(state.mutex);
  state.wake.wait(mailbox, [&state] { return state.answered; });
  return state.outcome;
}

void StrategyBuilder::StopThread() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> mailbox(state_->mutex);
    state_->quit = true;
  }
  state_->wake.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
  state_.reset();
}

int StrategyBuilder::Stop() {
  std::lock_guard<std::mutex> lock(BuilderLock);
  StopThread();
  return 0;
}

int32_t StrategyBuilder::Mode() const { return state_ ? state_->mode : -1; }
int32_t StrategyBuilder::SetupIdent() const { return state_ ? state_->setupIdent : 0; }
int32_t StrategyBuilder::SectorIdent() const { return state_ ? state_->sectorIdent : 0; }
int32_t StrategyBuilder::Count() const { return state_ ? state_->count : 0; }

CombinationBuilderFactory MakeStrategyBuilderFactory() {
  return [](int32_t) -> std::unique_ptr<CombinationBuilder> { return std::make_unique<StrategyBuilder>(); };
}

}  // namespace mv
