// The Results Listing's columns, one row each. A view's column is a number of the result column
// catalogue (db/ColumnCatalogues.h), which keeps its name, title and the itr field it sorts by;
// its row here holds what only the listing knows of it: the "Help for Column" topic, the cell
// text, whether the cell needs the row's memo texts and how it is aligned. The four fixed
// columns in front of a view's ("D", "1", "2", "LS") have a table of their own.
//
// A new column is a catalogue row and a row here; tests/results/ListingColumnsTest.cpp fails
// while a catalogue column has no row (or two), and tests/help while its topic has no page.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "results/ResultsListing.h"

namespace mv {

// What a cell is worked out from: the row, whether it is a short row (the winning and losing
// figures change places) and whether it is combined (a Multi-System, dynamic system or OneClick
// archive, whose texts of one system show "(multiple)").
struct ListingCellInput {
  const ListingRow& row;
  bool shortRow = false;
  bool combined = false;
};
using ListingCellFunction = std::string (*)(const ListingCellInput& input);

enum class ListingCellAlign : uint8_t { Right, Left };
// Memo: the cell reads the row's memo texts (entry, exit, rank, conditions), which a fill leaves
// unread until a cell or a command needs them.
enum class ListingCellSource : uint8_t { FixedFields, Memo };

struct ListingColumnRow {
  int32_t number;  // the result column catalogue's number
  int helpTopic;
  ListingCellAlign align;
  ListingCellSource source;
  ListingCellFunction cell;
};

// Every column a view can show, in ascending order of number.
std::span<const ListingColumnRow> ListingColumnRows();
// The row of a catalogue number, or null.
const ListingColumnRow* FindListingColumnRow(int32_t number);

// A fixed column: its header, its width in 96-dpi units, the sort code a click on it asks the
// results query for, its help topic and its cell (the row's flag text).
struct ListingFixedColumn {
  const char* header;
  int32_t width;
  int32_t sortCode;
  int helpTopic;
  ListingCellFunction cell;
};
constexpr int kListingFixedColumnCount = 4;
std::span<const ListingFixedColumn, kListingFixedColumnCount> ListingFixedColumns();

}  // namespace mv
