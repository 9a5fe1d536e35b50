#include "run/OneClickScoreRequest.h"

namespace mv {

void OneClickFieldList::Load(int32_t setupIdent, int32_t type) {
  LinkListClear(Links);
  Rows = ReadOneClickFields(setupIdent, type);
  for (const OneClickField& f : Rows) LinkListAppend(Links, &f, static_cast<int32_t>(sizeof f));
  Use = FindOneClickFieldUse(Links);
  WeightTotal = static_cast<double>(OneClickScoreWeightTotal(Rows.data(), Rows.size()));
}

void OneClickScoreRequest::UseFields(OneClickFieldList& fields) {
  Fields = &fields.Links;
  Use = fields.Use;
  Divisor = fields.WeightTotal;
}

}  // namespace mv
