#include "run/OneClickScoreRequest.h"

namespace mv {

void OneClickFieldList::Load(int32_t setupIdent, int32_t type) {
  LinkListClear(Links);
  Rows = ReadOneClickFields(setupIdent, type);
  // Fails only when out of memory, which the program does not survive anyway.
  for (const OneClickField& f : Rows) (void)LinkListAppend(Links, &f, static_cast<int32_t>(sizeof f));
  Use = FindOneClickFieldUse(Links);
  WeightTotal = static_cast<double>(OneClickScoreWeightTotal(Rows.data(), Rows.size()));
}

void OneClickScoreRequest::UseFields(OneClickFieldList& fields) {
  Fields = &fields.Links;
  Use = fields.Use;
  Divisor = fields.WeightTotal;
}

}  // namespace mv
