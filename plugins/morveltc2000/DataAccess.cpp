// MorvelTC2000's DataAccess object: it drives the data service's developer object, keeps the
// arrays its calls fill, and serves them one value at a time by a 1-based index or as whole
// arrays. It keeps nothing beyond what the last load of each kind brought in.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "Developer.h"
#include "import/TeleChartDataAccess.h"

namespace mv::tc2000 {
namespace {

constexpr int32_t kOk = MV_TC2000_OK;
constexpr int32_t kOverflow = MV_TC2000_OVERFLOW;
constexpr int32_t kSubscript = MV_TC2000_SUBSCRIPT;
// Byte limit that ListCriteria passes to TextElement. CutText backs off from it, so a multi-byte
// UTF-8 character lying across byte 50 is dropped whole rather than split.
constexpr size_t kCriterionNameBytes = 50;

// Returns a malloc'd copy that includes the terminator, or null if allocation fails. Callers hand
// such strings out, and they are released with FreeText.
char* NewText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The text cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string CutText(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[n] is the first byte dropped. While it is a continuation byte (10xxxxxx), n steps back
  // onto the lead byte. Example: with bytes = 50 and a two-byte character at offsets 49–50,
  // text[50] is a continuation byte, so n becomes 49 and 49 bytes are returned.
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// Each group of arrays is filled by one TC_Load* member, and its count is set from that array's
// Upper(). A load zeroes its count first, so a load that fails partway leaves the count at 0 even
// though the arrays may hold partial data.
struct Object : MvDataAccess {
  // Null until TC_Init succeeds and again after TC_Exit. Every load checks it and reports *result
  // = 1 when it is null.
  std::unique_ptr<Developer> developer;

  Array<std::string> symbols;
  Array<int32_t> symbolNumbers;
  Array<std::string> companyNames;
  Array<int32_t> exchanges;
  Array<bool> optionable;
  Array<int32_t> categories;
  int32_t symbolCount = 0;

  Array<float> opens, highs, lows, closes;
  Array<int32_t> volumes, dates;
  // Set from dates.Upper(). BarElement measures bar indexes against this count, so index 1 is the
  // bar at the far end of the arrays.
  int32_t pricesCount = 0;

  Array<std::string> listNames;
  Array<int32_t> listTypes;
  int32_t listNum = 0;

  Array<std::string> listSymbols;
  Array<int32_t> listSymbolNumbers;
  int32_t listSymbolCount = 0;

  Array<std::string> criteriaNames;
  Array<bool> criteriaFlags;
  Array<int32_t> criteriaIntegers;
  Array<float> criteriaValues;
  Array<float> secondCriteriaValues;
  int32_t criteriaCount = 0;
};

// Valid only for objects made by mv_tc2000_create. The MvDataAccess base is the part handed out
// through the C interface.
Object* Self(MvDataAccess* self) { return static_cast<Object*>(self); }

template <typename T>
int32_t Element(const Array<T>& array, int64_t index, T& out) {
  // An index outside the array returns kSubscript and leaves out untouched. Callers pass that code
  // straight back without writing their result.
  if (!array.Holds(index)) return kSubscript;
  out = array.items[static_cast<size_t>(index)];
  return kOk;
}

// cut = 0 means the text is not cut. If the copy cannot be allocated, *result is null and
// MV_TC2000_NOT_SET is returned.
int32_t TextElement(const Array<std::string>& array, int64_t index, char** result, size_t cut = 0) {
  std::string text;
  if (int32_t e = Element(array, index, text)) return e;
  *result = NewText(cut ? CutText(text, cut) : text);
  return *result ? kOk : MV_TC2000_NOT_SET;
}

// PricesCount - index + 1, the element of the bar counted from the oldest.
int32_t BarElement(const Object* o, int32_t index, int64_t& element) {
  // Computed in 64 bits so that extreme indexes cannot overflow. Example: with pricesCount 250,
  // index 1 gives element 250 and index 250 gives element 1. A result outside int32 gives
  // kOverflow; a result in range but outside the array gives kSubscript later, from Element.
  const int64_t e = static_cast<int64_t>(o->pricesCount) - index + 1;
  if (e > std::numeric_limits<int32_t>::max() || e < std::numeric_limits<int32_t>::min()) return kOverflow;
  element = e;
  return kOk;
}

int32_t PriceValue(const Object* o, const Array<float>& array, int32_t index, double* result) {
  int64_t element = 0;
  if (int32_t e = BarElement(o, index, element)) return e;
  float value = 0;
  if (int32_t e = Element(array, element, value)) return e;
  *result = std::round(static_cast<double>(value) * 1000.0) / 1000.0;
  return kOk;
}

template <typename T>
int32_t CopyArray(const Array<T>& array, int32_t type, MvTc2000Array** result) {
  *result = nullptr;
  // An array never dimensioned succeeds with *result left null, so callers must accept a null
  // array on kOk.
  if (!array.dimensioned) return kOk;
  auto* copy = static_cast<MvTc2000Array*>(std::calloc(1, sizeof(MvTc2000Array)));
  if (!copy) return MV_TC2000_NOT_SET;
  copy->type = type;
  copy->upper = array.Upper();
  const size_t n = array.items.size();
  if constexpr (std::is_same_v<T, std::string>) {
    // Allocates at least one slot, so an empty array still gets a non-null buffer and is not
    // mistaken for an allocation failure by the check below. The malloc further down follows the
    // same rule.
    auto** texts = static_cast<char**>(std::calloc(n ? n : 1, sizeof(char*)));
    for (size_t i = 0; texts && i < n; ++i) texts[i] = NewText(array.items[i]);
    copy->data = texts;
  } else {
    void* data = std::malloc(n ? n * sizeof(T) : 1);
    if (data && n) std::memcpy(data, array.items.data(), n * sizeof(T));
    copy->data = data;
  }
  // On failure only the header is freed, and *result stays null.
  if (!copy->data) {
    std::free(copy);
    return MV_TC2000_NOT_SET;
  }
  *result = copy;
  return kOk;
}

// ---- Members ----

void Release(MvDataAccess* self) { delete Self(self); }

// Accepts null. For text arrays it frees each string pointer from index 0 through upper, then
// frees the buffer and finally the header, matching the layout CopyArray builds.
void FreeArray(MvTc2000Array* array) {
  if (!array) return;
  if (array->type == MV_TC2000_TEXT && array->data) {
    auto** texts = static_cast<char**>(array->data);
    for (int32_t i = 0; i <= array->upper; ++i) std::free(texts[i]);
  }
  std::free(array->data);
  std::free(array);
}

void FreeText(char* text) { std::free(text); }

// Success or failure is reported through *result, not the return value. That value is 0 when the
// developer object is created, 1 for creation errors 429 or 91, and 2 for any other error.
int32_t TC_Init(MvDataAccess* self, int32_t* result) {
  int error = 0;
  std::unique_ptr<Developer> developer = CreateDeveloper("TC2000Dev.cTC2000", &error);
  if (!developer) {
    // The reference held before stays.
    *result = error == 429 || error == 91 ? 1 : 2;
    return kOk;
  }
  Self(self)->developer = std::move(developer);
  *result = 0;
  return kOk;
}

// Only the developer object is dropped. Loaded arrays and counts stay, so the getters still serve
// them, while any later load reports 1.
int32_t TC_Exit(MvDataAccess* self, int32_t* result) {
  Self(self)->developer.reset();
  *result = 0;
  return kOk;
}

int32_t TC_LoadSymbolData(MvDataAccess* self, int32_t* result) {
  Object* o = Self(self);
  // The symbol arrays are redimensioned to 0 and the count is zeroed before the developer check,
  // so a missing developer still clears what was loaded before.
  o->symbols.Redim(0);
  o->symbolNumbers.Redim(0);
  o->companyNames.Redim(0);
  o->exchanges.Redim(0);
  o->optionable.Redim(0);
  o->categories.Redim(0);
  o->symbolCount = 0;
  if (!o->developer) {
    *result = 1;
    return kOk;
  }
  // A developer error is returned as the call's own result, with symbolCount still 0.
  if (int e = o->developer->GetSymbols(o->symbols, o->symbolNumbers)) return e;
  if (int e = o->developer->GetCompanyNames(o->companyNames)) return e;
  o->symbolCount = o->symbols.Upper();
  // Guards the +5 below against int32 overflow. The three per-symbol arrays are sized five beyond
  // symbolCount.
  if (o->symbolCount > std::numeric_limits<int32_t>::max() - 5) return kOverflow;
  const int32_t upper = o->symbolCount + 5;
  o->exchanges.Redim(upper);
  o->categories.Redim(upper);
  o->optionable.Redim(upper);
  // Writes straight into items[i], relying on Redim(upper) to cover every i up to symbolCount.
  // Each symbol's number comes from symbolNumbers.
  for (int32_t i = 1; i <= o->symbolCount; ++i) {
    int32_t number = 0;
    if (int32_t e = Element(o->symbolNumbers, i, number)) return e;
    bool flag = false;
    if (int e = o->developer->Exchange(number, o->exchanges.items[static_cast<size_t>(i)])) return e;
    if (int e = o->developer->Optionable(number, flag)) return e;
    o->optionable.items[static_cast<size_t>(i)] = flag;
    if (int e = o->developer->Category(number, o->categories.items[static_cast<size_t>(i)])) return e;
  }
  *result = 0;
  return kOk;
}

int32_t TC_LoadPriceData(MvDataAccess* self, int32_t index, int32_t maxCount, int32_t* result) {
  Object* o = Self(self);
  o->pricesCount = 0;
  if (!o->developer) {
    *result = 1;
    return kOk;
  }
  int32_t number = 0;
  // index is a symbol index into symbolNumbers, so TC_LoadSymbolData must run first; otherwise
  // this returns kSubscript.
  if (int32_t e = Element(o->symbolNumbers, index, number)) return e;
  if (int e = o->developer->GetPrices(number, o->opens, o->highs, o->lows, o->closes, o->volumes, o->dates, maxCount))
    return e;
  o->pricesCount = o->dates.Upper();
  *result = 0;
  return kOk;
}

int32_t TC_LoadLists(MvDataAccess* self, int32_t* result) {
  Object* o = Self(self);
  o->listNum = 0;
  if (!o->developer) {
    *result = 1;
    return kOk;
  }
  if (int e = o->developer->GetAllChartLists(o->listNames, o->listTypes)) return e;
  o->listNum = o->listNames.Upper();
  *result = 0;
  return kOk;
}

int32_t TC_LoadListSymbols(MvDataAccess* self, int32_t index, int32_t* result) {
  Object* o = Self(self);
  o->listSymbolCount = 0;
  if (!o->developer) {
    *result = 1;
    return kOk;
  }
  // The list index goes to the developer unchecked here.
  if (int e = o->developer->GetSymbolsForChartList(index, o->listSymbols, o->listSymbolNumbers)) return e;
  o->listSymbolCount = o->listSymbols.Upper();
  *result = 0;
  return kOk;
}

int32_t TC_LoadListCriteria(MvDataAccess* self, int32_t index, int32_t* result) {
  Object* o = Self(self);
  o->criteriaCount = 0;
  if (!o->developer) {
    *result = 1;
    return kOk;
  }
  int32_t number = 0;
  // Criteria are looked up by symbol index, like prices, so they also need symbol data loaded
  // first.
  if (int32_t e = Element(o->symbolNumbers, index, number)) return e;
  if (int e = o->developer->GetAllCriteriaValuesForWordenNumber(number, o->criteriaNames, o->criteriaFlags,
                                                                o->criteriaIntegers, o->criteriaValues,
                                                                o->secondCriteriaValues))
    return e;
  o->criteriaCount = o->criteriaNames.Upper();
  *result = 0;
  return kOk;
}

// *result is 1 only when index exceeds count. No lower bound is checked, so 0 or a negative index
// reports 0. After a failed load the count is 0, and index 1 reports 1.
int32_t Beyond(int32_t index, int32_t count, int32_t* result) {
  *result = index > count ? 1 : 0;
  return kOk;
}
int32_t TC_HaveSymbolData(MvDataAccess* s, int32_t i, int32_t* r) { return Beyond(i, Self(s)->symbolCount, r); }
int32_t TC_HavePriceData(MvDataAccess* s, int32_t i, int32_t* r) { return Beyond(i, Self(s)->pricesCount, r); }
int32_t TC_HaveList(MvDataAccess* s, int32_t i, int32_t* r) { return Beyond(i, Self(s)->listNum, r); }
int32_t TC_HaveListSymbol(MvDataAccess* s, int32_t i, int32_t* r) { return Beyond(i, Self(s)->listSymbolCount, r); }
int32_t TC_HaveListCriteria(MvDataAccess* s, int32_t i, int32_t* r) { return Beyond(i, Self(s)->criteriaCount, r); }

int32_t Symbol(MvDataAccess* s, int32_t i, char** r) { return TextElement(Self(s)->symbols, i, r); }
int32_t Name(MvDataAccess* s, int32_t i, char** r) { return TextElement(Self(s)->companyNames, i, r); }
int32_t Exchange(MvDataAccess* s, int32_t i, int32_t* r) { return Element(Self(s)->exchanges, i, *r); }
int32_t Optionable(MvDataAccess* s, int32_t i, int32_t* r) {
  bool flag = false;
  if (int32_t e = Element(Self(s)->optionable, i, flag)) return e;
  *r = flag ? 1 : 0;
  return kOk;
}
int32_t Category(MvDataAccess* s, int32_t i, int32_t* r) { return Element(Self(s)->categories, i, *r); }

// Dates and volumes use the same newest-first bar indexing as the prices.
int32_t PriceDate(MvDataAccess* s, int32_t i, int32_t* r) {
  int64_t element = 0;
  if (int32_t e = BarElement(Self(s), i, element)) return e;
  return Element(Self(s)->dates, element, *r);
}
int32_t Volume(MvDataAccess* s, int32_t i, int32_t* r) {
  int64_t element = 0;
  if (int32_t e = BarElement(Self(s), i, element)) return e;
  return Element(Self(s)->volumes, element, *r);
}
int32_t PriceOpen(MvDataAccess* s, int32_t i, double* r) { return PriceValue(Self(s), Self(s)->opens, i, r); }
int32_t PriceHigh(MvDataAccess* s, int32_t i, double* r) { return PriceValue(Self(s), Self(s)->highs, i, r); }
int32_t PriceLow(MvDataAccess* s, int32_t i, double* r) { return PriceValue(Self(s), Self(s)->lows, i, r); }
int32_t PriceClose(MvDataAccess* s, int32_t i, double* r) { return PriceValue(Self(s), Self(s)->closes, i, r); }
// Indexes criteriaValues directly, with no bar reversal and no rounding; the float is only widened
// to double.
int32_t CriteriaValue(MvDataAccess* s, int32_t i, double* r) {
  float value = 0;
  if (int32_t e = Element(Self(s)->criteriaValues, i, value)) return e;
  *r = value;
  return kOk;
}

// The comma operator stores the count and then returns kOk.
int32_t SymbolCount(MvDataAccess* s, int32_t* r) { return *r = Self(s)->symbolCount, kOk; }
int32_t PricesCount(MvDataAccess* s, int32_t* r) { return *r = Self(s)->pricesCount, kOk; }
int32_t ListNum(MvDataAccess* s, int32_t* r) { return *r = Self(s)->listNum, kOk; }
int32_t CriteriaCount(MvDataAccess* s, int32_t* r) { return *r = Self(s)->criteriaCount, kOk; }

int32_t ChartListName(MvDataAccess* s, int32_t i, char** r) { return TextElement(Self(s)->listNames, i, r); }
int32_t ListCriteria(MvDataAccess* s, int32_t i, char** r) {
  return TextElement(Self(s)->criteriaNames, i, r, kCriterionNameBytes);
}
int32_t ChartListType(MvDataAccess* s, int32_t i, int32_t* r) { return Element(Self(s)->listTypes, i, *r); }
int32_t ListSymbol(MvDataAccess* s, int32_t i, char** r) { return TextElement(Self(s)->listSymbols, i, r); }

// Whole-array copies keep storage order, not the newest-first order of the bar getters. The caller
// releases each copy with FreeArray.
int32_t TC_GetDates(MvDataAccess* s, MvTc2000Array** r) { return CopyArray(Self(s)->dates, MV_TC2000_LONG, r); }
int32_t TC_GetOpens(MvDataAccess* s, MvTc2000Array** r) { return CopyArray(Self(s)->opens, MV_TC2000_SINGLE, r); }
int32_t TC_GetHighs(MvDataAccess* s, MvTc2000Array** r) { return CopyArray(Self(s)->highs, MV_TC2000_SINGLE, r); }
int32_t TC_GetLows(MvDataAccess* s, MvTc2000Array** r) { return CopyArray(Self(s)->lows, MV_TC2000_SINGLE, r); }
int32_t TC_GetCloses(MvDataAccess* s, MvTc2000Array** r) { return CopyArray(Self(s)->closes, MV_TC2000_SINGLE, r); }
int32_t TC_GetVolumes(MvDataAccess* s, MvTc2000Array** r) { return CopyArray(Self(s)->volumes, MV_TC2000_LONG, r); }
int32_t TC_GetCriteriaNames(MvDataAccess* s, MvTc2000Array** r) {
  return CopyArray(Self(s)->criteriaNames, MV_TC2000_TEXT, r);
}
int32_t TC_GetCriteriaValues(MvDataAccess* s, MvTc2000Array** r) {
  return CopyArray(Self(s)->criteriaValues, MV_TC2000_SINGLE, r);
}

// Filled by position, so this order must match the field order of MvDataAccessMembers. Swapping
// two entries with the same signature would bind the wrong member without any compiler error.
const MvDataAccessMembers kMembers = {
    Release,           FreeArray,        FreeText,          TC_Init,          TC_Exit,
    TC_LoadSymbolData, TC_LoadPriceData, TC_LoadLists,      TC_LoadListSymbols, TC_LoadListCriteria,
    TC_HaveSymbolData, TC_HavePriceData, TC_HaveList,       TC_HaveListSymbol, TC_HaveListCriteria,
    Symbol,            Name,             Exchange,          Optionable,       Category,
    PriceDate,         PriceOpen,        PriceHigh,         PriceLow,         PriceClose,
    CriteriaValue,     Volume,           SymbolCount,       PricesCount,      ChartListName,
    ListCriteria,      ChartListType,    ListSymbol,        ListNum,          CriteriaCount,
    TC_GetDates,       TC_GetOpens,      TC_GetHighs,       TC_GetLows,       TC_GetCloses,
    TC_GetVolumes,     TC_GetCriteriaNames, TC_GetCriteriaValues,
};

}  // namespace
}  // namespace mv::tc2000

// Exported with default visibility. Returns null if allocation fails; otherwise the object points
// at the shared member table and is freed through its Release member.
extern "C" __attribute__((visibility("default"))) MvDataAccess* mv_tc2000_create(void) {
  auto* object = new (std::nothrow) mv::tc2000::Object();
  if (!object) return nullptr;
  object->members = &mv::tc2000::kMembers;
  return object;
}
