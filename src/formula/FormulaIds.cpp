/*
 * Maps a call's text to a formula id, built-ins first and custom formulas by name after, and maps
 * an id back to its built-in name.
 */
#include "formula/FormulaIds.h"

#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "formula/BuiltinTable.h"

namespace mv {

int32_t LookupBuiltinFormulaId(std::string_view callText) {
  for (const BuiltinRow& row : BuiltinRows()) {
    for (std::string_view text : row.callTexts) {
      if (!text.empty() && MatchCallPrefix(callText, text, text.size()) == 0) return row.id;
    }
  }
  return 0;
}

int32_t LookupFormulaId(std::string_view callText) {
  int32_t id = LookupBuiltinFormulaId(callText);
  if (id) return id;
  size_t open = callText.find('(');
  // Without a "(" the whole text is the name; trailing blanks are dropped before the custom
  // formulas are searched by it.
  std::string_view name = callText.substr(0, open);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return ClassifyCustomFormula(name);
}

std::string_view FormulaIdName(int32_t formulaId) {
  const BuiltinRow* row = FindBuiltinRow(formulaId);
  return row ? row->name : std::string_view();
}

}  // namespace mv
