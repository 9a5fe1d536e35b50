// The help the program ships: every topic the code can open has its page, every link between
// pages leads to a file of the help, and the contents page reaches every page without the index.
// The topics are read from the program's sources, so that a new Help button or help constant
// without its page fails here; the column and formula help topics, which live in tables, are
// read by calling the functions that hold those tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/HelpTopic.h"
#include "db/ColumnCatalogues.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "results/ListingColumns.h"
#include "results/ListingCommands.h"
#include "results/ResultsListing.h"
#include "setups/CalculationBuilder.h"
#include "setups/FormulaCatalog.h"
#include "shell/MainFrameLogic.h"
#include "viewer/AnalysisLists.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text without its line comments, which mention topics in passing.
std::string WithoutLineComments(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t comment = line.find("//");
    out += line.substr(0, comment);
    out += '\n';
  }
  return out;
}

// The help topics one source text opens, each with the name or call it was found in:
// - a constant whose name says it is a help topic (it holds "Help" or "Topic") and whose value
//   is a five-digit number, such as `constexpr int kStrategySetupHelp = 10015;`;
// - every five-digit number inside the arguments of a ShowHelpTopic or ShowHelpContext call,
//   such as `ShowHelpTopic(this, 10207)`.
// The video help's topic is in a book of its own and is left out (its name holds "Movies").
std::map<int, std::string> TopicsInSource(const std::string& source) {
  std::map<int, std::string> topics;
  const std::string text = WithoutLineComments(source);
  static const std::regex constant(R"(\b(\w*(?:Help|Topic)\w*)\s*=\s*(\d{5})\b)");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The pattern only on the lines that can match it: the scan reads the whole tree.
    if (line.find("Help") == std::string::npos && line.find("Topic") == std::string::npos) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), constant), end; it != end; ++it) {
      const std::string name = (*it)[1];
      if (name.find("Movies") != std::string::npos) continue;
      topics.emplace(std::stoi((*it)[2]), name);
    }
  }
  static const std::regex number(R"(\b\d{5}\b)");
  for (const char* call : {"ShowHelpTopic(", "ShowHelpContext("}) {
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
      size_t open = at + std::string(call).size() - 1;
      size_t close = open;
      int depth = 0;
      for (; close < text.size(); ++close) {
        if (text[close] == '(') ++depth;
        if (text[close] == ')' && --depth == 0) break;
      }
      const std::string arguments = text.substr(open, close - open);
      for (std::sregex_iterator it(arguments.begin(), arguments.end(), number), end; it != end; ++it) {
        topics.emplace(std::stoi((*it)[0]), std::string(call) + arguments + ")");
      }
    }
  }
  return topics;
}

// Every topic the program's sources open, with the file it was found in.
std::map<int, std::string> TopicsOfTheProgram() {
  std::map<int, std::string> topics;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(MV_SOURCE_DIR) / "src")) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    for (const auto& [topic, where] : TopicsInSource(ReadWholeFile(entry.path()))) {
      topics.emplace(topic, fs::relative(entry.path(), MV_SOURCE_DIR).string() + ": " + where);
    }
  }
  return topics;
}

// The topics "Help for Column" opens in the Results Listing: every header the list can show (its
// four fixed columns and every catalogue column) through the listing's own lookup.
std::map<int, std::string> ListingColumnTopics() {
  std::map<int, std::string> topics;
  std::vector<std::string> headers;
  for (const ListingColumn& column : ListingColumnsOf(ListingState{})) headers.push_back(column.header);
  for (int32_t number = 1; number <= kLastResultColumn; ++number) {
    if (const ResultColumn* column = FindResultColumn(number)) headers.emplace_back(column->name);
  }
  for (const std::string& header : headers) {
    if (const int topic = ListingColumnHelpTopic(header)) topics.emplace(topic, "Results Listing column " + header);
  }
  return topics;
}

// The topics the Detailed Analysis's column help opens: its fixed names, and every statistic of
// the catalogue (the parameter-shift and alternate-data families among them) through its lookup.
// Ids below 10000 stand for custom columns, which show their definition instead of a page.
std::map<int, std::string> AnalysisColumnTopics() {
  std::map<int, std::string> topics;
  for (const auto& [name, topic] : FixedColumnHelpIds()) topics.emplace(topic, "Detailed Analysis column " + name);
  for (int32_t number = 1; number <= kLastStatisticColumn; ++number) {
    std::string name;
    if (GetStatisticColumn(1, number, &name) != 0) continue;
    const int32_t topic = ColumnHelpId(name, {});
    if (topic >= 10000) topics.emplace(topic, "Detailed Analysis column " + name);
  }
  return topics;
}

// The topics "Help For Selection" opens for the built-in formulas: each catalogue row's.
std::map<int, std::string> FormulaTopics() {
  std::map<int, std::string> topics;
  int stringId = 0, formulaId = 0, topic = 0;
  const int count = GetFormulaCatalogEntry(-1, stringId, formulaId, topic);
  for (int index = 0; index < count; ++index) {
    if (GetFormulaCatalogEntry(index, stringId, formulaId, topic) != 0 || topic == 0) continue;
    topics.emplace(topic, "formula " + FormulaCatalogString(stringId));
  }
  return topics;
}

fs::path BuiltHelp() { return fs::path(MV_BINARY_DIR) / "help"; }

// The links and pictures of a page: the targets of its href and src attributes.
std::vector<std::string> LinksOf(const std::string& page) {
  std::vector<std::string> links;
  static const std::regex link(R"re(\b(?:href|src)="([^"]*)")re");
  for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) links.push_back((*it)[1]);
  return links;
}

bool IsOutsideLink(const std::string& link) { return link.find(':') != std::string::npos; }

// The file a link of a page leads to ("" for a link inside the page or to the web).
fs::path LinkTarget(const fs::path& page, const std::string& link) {
  if (IsOutsideLink(link)) return {};
  const std::string file = link.substr(0, link.find('#'));
  if (file.empty()) return {};
  return (page.parent_path() / file).lexically_normal();
}

std::vector<fs::path> BuiltPages() {
  std::vector<fs::path> pages;
  for (const auto& entry : fs::recursive_directory_iterator(BuiltHelp())) {
    if (entry.is_regular_file() && entry.path().extension() == ".html") pages.push_back(entry.path().lexically_normal());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

TEST(HelpTopicScan, FindsTheTopicsOfConstantsAndCallsOnly) {
  const struct {
    const char* source;
    std::set<int> topics;
  } cases[] = {
      {"constexpr int kStrategySetupHelp = 10015;", {10015}},
      {"inline constexpr int32_t kChartSettingsHelpTopic = 10284;", {10284}},
      {"constexpr int kCustomizeHelp = 10273, kCommentsHelp = 10234;", {10273, 10234}},
      {"constexpr int kHelpContentsTopic = 10648;", {10648}},
      {"connect(b, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 10207); });", {10207}},
      {"ShowHelpTopic(this, kind == kEntry ? 10016 : kind == kFormula ? 10307 : 10019);", {10016, 10307, 10019}},
      {"ShowHelpContext(dialog,\n    10328);", {10328}},
      // Not topics: other five-digit numbers, a limit, comments, the video help's book.
      {"constexpr int32_t kListingMaximumResults = 10000;", {}},
      {"return (tm.tm_year + 1900) * 10000 + tm.tm_mday;", {}},
      {"// ShowHelpTopic(this, 10999) and kOldHelp = 10998", {}},
      {"constexpr int kMoviesHelpTopic = 10043;", {}},
      {"ShowHelpTopic(this, HelpTopicOf(listing_->Kind()));", {}},
  };
  for (const auto& c : cases) {
    std::set<int> found;
    for (const auto& [topic, where] : TopicsInSource(c.source)) found.insert(topic);
    EXPECT_EQ(found, c.topics) << c.source;
  }
}

TEST(HelpPages, EveryTopicTheProgramOpensHasItsPage) {
  const std::map<int, std::string> topics = TopicsOfTheProgram();
  // The scan reads the real tree: the contents, the Event Viewer's constant and a call with a
  // number are among what it finds.
  for (int known : {kHelpContentsTopic, 10015, 10209, 10207}) EXPECT_TRUE(topics.count(known)) << known;
  std::string missing;
  for (const auto& [topic, where] : topics) {
    if (!fs::exists(HelpTopicPath(BuiltHelp().string(), topic))) missing += "\n  " + std::to_string(topic) + "  " + where;
  }
  EXPECT_EQ(missing, "") << "topics without a page in " << BuiltHelp();
  EXPECT_TRUE(fs::exists(HelpTopicPath(HelpBookFolder(BuiltHelp().string(), HelpBook::Movies), kMoviesHelpTopic)));
  EXPECT_TRUE(fs::exists(BuiltHelp() / "index.html"));
}

TEST(HelpPages, EveryColumnAndFormulaTopicHasItsPage) {
  const struct {
    const char* table;
    std::map<int, std::string> topics;
    int known;  // a topic the table must hold, to show it was read
  } tables[] = {
      {"Results Listing columns", ListingColumnTopics(), 10349},
      {"Detailed Analysis columns", AnalysisColumnTopics(), 10555},
      {"formulas", FormulaTopics(), 12225},
  };
  for (const auto& table : tables) {
    EXPECT_TRUE(table.topics.count(table.known)) << table.table;
    std::string missing;
    for (const auto& [topic, where] : table.topics) {
      if (!fs::exists(HelpTopicPath(BuiltHelp().string(), topic))) missing += "\n  " + std::to_string(topic) + "  " + where;
    }
    EXPECT_EQ(missing, "") << table.table << " without a page in " << BuiltHelp();
  }
}

// Every row of the listing's column table, the fixed columns among them, names a topic with a
// page: a row without a topic would drop out of the lookups above unnoticed.
TEST(HelpPages, EveryListingColumnRowHasAPage) {
  std::string missing;
  const auto check = [&missing](int topic, const std::string& column) {
    if (topic <= 0 || !fs::exists(HelpTopicPath(BuiltHelp().string(), topic)))
      missing += "\n  " + std::to_string(topic) + "  Results Listing column " + column;
  };
  for (const ListingFixedColumn& fixed : ListingFixedColumns()) check(fixed.helpTopic, fixed.header);
  for (const ListingColumnRow& row : ListingColumnRows()) {
    const ResultColumn* column = FindResultColumn(row.number);
    check(row.helpTopic, column ? column->name : std::to_string(row.number));
  }
  EXPECT_EQ(missing, "");
}

// One row of the formula pages' table: its topic, the calls its syntax shows, its example.
struct FormulaPageRow {
  int topic = 0;
  std::vector<std::string> calls;
  std::string example;
};

std::vector<std::string> SplitOn(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size()) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  for (std::string& part : parts) {
    part.erase(0, part.find_first_not_of(' '));
    part.erase(part.find_last_not_of(' ') + 1);
  }
  return parts;
}

std::map<int, FormulaPageRow> FormulaPageRows() {
  std::map<int, FormulaPageRow> rows;
  std::istringstream lines(ReadWholeFile(fs::path(MV_SOURCE_DIR) / "resources/help/tables/formulas.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = SplitOn(line, " | ");
    if (fields.size() != 5) continue;
    FormulaPageRow row;
    row.topic = std::stoi(fields[0]);
    row.calls = SplitOn(fields[2], " ; ");
    row.example = fields[4];
    rows[row.topic] = row;
  }
  return rows;
}

// A call as a page's syntax writes it: the call name and the argument names the builder shows.
std::string SyntaxOf(const BuilderFormula& formula) {
  std::string text = formula.callName + "(";
  for (size_t i = 0; i < formula.params.size(); ++i) {
    if (i) text += ", ";
    text += StripTypePrefix(formula.params[i].fullName);
  }
  return text + ")";
}

// Each formula's page shows the call the compiler describes (name and arguments in order), so
// that a renamed call or a new argument fails here.
TEST(HelpPages, FormulaPagesShowTheCallsTheCompilerDescribes) {
  const std::map<int, FormulaPageRow> rows = FormulaPageRows();
  int stringId = 0, formulaId = 0, topic = 0;
  const int count = GetFormulaCatalogEntry(-1, stringId, formulaId, topic);
  for (int index = 0; index < count; ++index) {
    if (GetFormulaCatalogEntry(index, stringId, formulaId, topic) != 0 || topic == 0) continue;
    BuilderFormula formula;
    ASSERT_EQ(DescribeBuilderFormula({FormulaCatalogString(stringId), formulaId}, formula), 0) << formulaId;
    const auto row = rows.find(topic);
    ASSERT_NE(row, rows.end()) << topic;
    const std::vector<std::string>& calls = row->second.calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), SyntaxOf(formula)), calls.end())
        << "topic " << topic << " lacks " << SyntaxOf(formula);
  }
}

// Every example of a formula page compiles as a calculation or as a condition. A fundamental's
// name is checked against the fundamentals held, which this test has none of: that one message
// means the call itself was read.
TEST(HelpPages, FormulaPageExamplesCompile) {
  EvalContext* context = CreateEvalContext();
  ASSERT_NE(context, nullptr);
  const auto compiles = [context](const std::string& text, int calculation, std::string& message) {
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    ConditionNode* root = ManageEvalContext(context, kPoolNext);
    context->calculationMode = calculation;
    context->errorFlag = 0;
    context->errorText[0] = 0;
    char error[kErrorTextSize] = {};
    const int rc = CompileFormula(text, kCompileVerify, error, root, context, 1);
    message = error;
    return rc == 0;
  };
  std::string failed;
  for (const auto& [topic, row] : FormulaPageRows()) {
    std::string asCalculation, asCondition;
    if (!compiles(row.example, 1, asCalculation) && !compiles(row.example, 0, asCondition) &&
        asCondition.rfind("Fundamental value \"", 0) != 0) {
      failed += "\n  " + std::to_string(topic) + "  " + row.example + "  -> " + asCalculation + " / " + asCondition;
    }
  }
  FreeEvalContext(context);
  EXPECT_EQ(failed, "");
}

TEST(HelpPages, EveryLinkAndPictureLeadsToAFileOfTheHelp) {
  const fs::path help = BuiltHelp().lexically_normal();
  std::string broken;
  for (const fs::path& page : BuiltPages()) {
    for (const std::string& link : LinksOf(ReadWholeFile(page))) {
      const fs::path target = LinkTarget(page, link);
      if (target.empty()) continue;
      const std::string relative = fs::relative(target, help).string();
      if (!fs::is_regular_file(target) || relative.rfind("..", 0) == 0) {
        broken += "\n  " + fs::relative(page, help).string() + " -> " + link;
      }
    }
  }
  EXPECT_EQ(broken, "");
}

// The contents page is a table of contents: following its links, and the links of the pages it
// leads to, reaches every page without passing through the index.
TEST(HelpPages, TheContentsReachEveryPageWithoutTheIndex) {
  const fs::path index = (BuiltHelp() / "index.html").lexically_normal();
  std::set<fs::path> reached;
  std::vector<fs::path> next = {fs::path(HelpTopicPath(BuiltHelp().string(), kHelpContentsTopic)).lexically_normal()};
  while (!next.empty()) {
    const fs::path page = next.back();
    next.pop_back();
    if (page == index || !reached.insert(page).second || !fs::exists(page)) continue;
    for (const std::string& link : LinksOf(ReadWholeFile(page))) {
      const fs::path target = LinkTarget(page, link);
      if (target.extension() == ".html") next.push_back(target);
    }
  }
  std::string unreached;
  for (const fs::path& page : BuiltPages()) {
    if (page != index && !reached.count(page)) unreached += "\n  " + fs::relative(page, BuiltHelp()).string();
  }
  EXPECT_EQ(unreached, "");
}

// The index lists every page by its title.
TEST(HelpPages, TheIndexListsEveryPage) {
  const std::string index = ReadWholeFile(BuiltHelp() / "index.html");
  std::set<fs::path> listed;
  for (const std::string& link : LinksOf(index)) listed.insert(LinkTarget(BuiltHelp() / "index.html", link));
  for (const fs::path& page : BuiltPages()) {
    if (page.filename() == "index.html") continue;
    EXPECT_TRUE(listed.count(page)) << page;
    const std::string text = ReadWholeFile(page);
    const size_t title = text.find("<title>");
    EXPECT_TRUE(title != std::string::npos && text.compare(title, 15, "<title></title>") != 0) << page;
  }
}

}  // namespace
}  // namespace mv
