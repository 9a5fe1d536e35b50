/*
 * Turns the Results Listing's rows into the text cells of a CSV export. ExportListingRows cuts the
 * column titles to kTitleLimit characters and loads the memo texts of all rows at once. It then
 * asks ListingExportTexts for each row's cells and passes titles and lines to WriteTempCsv, whose
 * result it returns. ListingExportTexts starts from the cell text the list shows and, for five
 * named columns, replaces it with the row's full stored value.
 */
#include "results/ListingExport.h"

#include <string_view>

#include "core/Strings.h"
#include "formula/StrategyTexts.h"
#include "results/TempCsvExport.h"

namespace mv {

namespace {

// A title of the list is cut to this many characters in the header line.
constexpr size_t kTitleLimit = 5000;
// A cell showing this text is exported as shown, without the full value.
constexpr std::string_view kMultiple = "(multiple)";

// Runs StripFormulaComments into a fresh string; used on every replaced cell.
std::string Folded(std::string_view text) {
  std::string out;
  StripFormulaComments(text, out, 1, 0);
  return out;
}

}  // namespace

std::vector<std::string> ListingExportTexts(const ListingState& state, const std::vector<ListingColumn>& columns,
                                            const ListingRow& row) {
  std::vector<std::string> texts;
  texts.reserve(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    const std::string& title = columns[c].header;
    std::string text = GetListingCellText(state, row, static_cast<int>(c));
    const bool entry = title == "EntryString", exit = title == "ExitString", rank = title == "Rank",
               entryPrice = title == "EntryPrice", exitPrice = title == "ExitPrice";
    // Columns are found by their header text, so any other header keeps the plain cell text.
    if ((entry || exit || rank || entryPrice || exitPrice) && text != kMultiple) {
      ReadListingRowTexts(row);
      if (entry || exit) {
        text = Folded(entry ? row.entry_string : row.exit_string);
      } else if (rank) {
        std::string_view value = row.rank;
        // Only one leading '<' or '>' is dropped from the rank; for example, ">Close" gives
        // "Close".
        if (!value.empty() && (value[0] == '<' || value[0] == '>')) value.remove_prefix(1);
        text = Folded(value);
      } else {
        std::string entryFormula, exitFormula;
        int32_t entryKind = 0, exitKind = 0;
        // The conditions text gives the kinds and price formulas of both orders, and the column
        // picks the entry or the exit pair.
        ParseOrderTypes(row.conditions, entryFormula, exitFormula, entryKind, exitKind);
        const int32_t kind = entryPrice ? entryKind : exitKind;
        // Any kind other than limit or stop is labelled as a market order.
        const char* word = kind == kOrderLimit ? "Limit: " : kind == kOrderStop ? "Stop: " : "Market: ";
        text = Folded(word + (entryPrice ? entryFormula : exitFormula));
      }
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

int ExportListingRows(const ListingState& state, const std::vector<ListingColumn>& columns, const ListingRows& rows,
                      const std::string& folder, char currency, std::string* path) {
  std::vector<std::string> titles;
  // substr cuts only titles longer than kTitleLimit; shorter ones are kept whole.
  for (const ListingColumn& column : columns) titles.push_back(column.header.substr(0, kTitleLimit));
  std::vector<const ListingRow*> all;
  for (const auto& row : rows) all.push_back(row.get());
  // The memo texts of every row with one opening of the table.
  ReadListingRowTexts(all);
  std::vector<std::vector<std::string>> lines;
  lines.reserve(rows.size());
  for (const ListingRow* row : all) lines.push_back(ListingExportTexts(state, columns, *row));
  return WriteTempCsv(titles, lines, folder, currency, path);
}

}  // namespace mv
