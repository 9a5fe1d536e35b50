// The formula catalogue: the fixed table of the built-in formulas the Calculation Builder offers.
// Each row ties the number of a display-name string to the formula id (the number by which the
// formula language dispatches and describes a call) and to the help topic of its page. Call names
// and parameters are not kept here: they come from the formula's describe mode.
#pragma once

#include <cstdint>
#include <string>

namespace mv {

struct FormulaCatalogEntry {
  int32_t stringId;   // the display name's string number
  int32_t formulaId;  // 1 to 225, unique in the table
  int32_t helpTopic;  // 0 for none
};

constexpr int kFormulaCatalogRows = 180;

// With index -1 returns the row count and writes nothing; with 0 to count - 1 writes the row's
// three values and returns 0. Any other index returns -1 and writes nothing.
int GetFormulaCatalogEntry(int index, int& stringId, int& formulaId, int& helpTopic);

// The text of a display-name string of the catalogue; empty for a number that is not one.
std::string FormulaCatalogString(int32_t stringId);

// The row of a formula id (a walk over the rows); false when the id has no row.
bool FindFormulaCatalogEntry(int32_t formulaId, FormulaCatalogEntry& entry);

// Whether the builder lists the formula now: every formula but the sector functions while the
// sector indexes are turned off.
bool FormulaCatalogOffers(int32_t formulaId);

}  // namespace mv
