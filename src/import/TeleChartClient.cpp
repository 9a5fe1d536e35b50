/*
 * Connects to a TeleChart data access plug-in loaded with dlopen, and turns the member table of
 * the object its factory makes into fetch calls and cursor loads. A Fetch asks the service to
 * prepare one set. The matching Load is then called with a cursor starting at 0; each call fills
 * one item, advances the cursor, and answers 1 at the end or on failure. Bars and criteria are
 * copied out of the plug-in's arrays into member buffers when the cursor is 0, while symbols,
 * chart lists and list symbols are asked for one position at a time. Disconnect, also run by the
 * destructor, releases the object, closes the library and frees the buffers.
 */
#include "import/TeleChartClient.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "import/TeleChartDataAccess.h"

namespace mv {
namespace {

// The buffers' sizes after connecting; they grow to a longer history or criteria list.
constexpr size_t kFirstBarCapacity = 30000;
constexpr size_t kFirstCriteriaCapacity = 1000;

constexpr size_t kSymbolBytes = 25;
constexpr size_t kCompanyNameBytes = 35;
constexpr size_t kListNameBytes = 50;
constexpr size_t kCriterionNameBytes = 50;

// The whole arrays of one load, freed by the plug-in when they go.
class Arrays {
 public:
  // Slot hands out the address of a null entry in held_ for the plug-in to fill. reserve(8) keeps
  // those addresses valid for up to eight slots, because a ninth Slot could reallocate held_ and
  // leave the earlier addresses dangling.
  explicit Arrays(const MvDataAccessMembers* members) : members_(members) { held_.reserve(8); }
  ~Arrays() {
    // Every slot is handed to FreeArray when the object goes, filled or not, on each way out of
    // the load.
    for (MvTc2000Array* a : held_) members_->FreeArray(a);
  }
  Arrays(const Arrays&) = delete;
  Arrays& operator=(const Arrays&) = delete;
  MvTc2000Array** Slot() {
    held_.push_back(nullptr);
    return &held_.back();
  }

 private:
  const MvDataAccessMembers* members_;
  std::vector<MvTc2000Array*> held_;
};

// Elements 1 to `n` of the array, as far as it has them, into the start of `to`. False for a
// null array or one of another element type.
template <typename T>
bool CopyElements(const MvTc2000Array* from, int32_t type, int32_t n, std::vector<T>& to) {
  // The arrays are 1-based, so element 0 is skipped. For example, n 5, upper 3 and a 30000-element
  // buffer copy elements 1 to 3 into to[0] to to[2].
  if (!from || from->type != type || !from->data) return false;
  const int32_t last = std::min({n, from->upper, static_cast<int32_t>(to.size())});
  const T* data = static_cast<const T*>(from->data);
  for (int32_t i = 1; i <= last; ++i) to[static_cast<size_t>(i - 1)] = data[i];
  return true;
}

}  // namespace

std::string TeleChartLibraryPath() {
  // Reads the Library key of section DataAccess in plugins.ini of the common folder. An empty
  // value falls back to the library in the program folder.
  const std::string named = ReadIniValue(GetCommonFolder() + "plugins.ini", "DataAccess", "Library");
  return named.empty() ? GetProgramFolder() + "MorvelTC2000.so" : named;
}

TeleChartClient::TeleChartClient(std::string library) : library_(std::move(library)) {}

TeleChartClient::~TeleChartClient() { Disconnect(); }

int TeleChartClient::Connect() {
  Disconnect();
  const std::string path = library_.empty() ? TeleChartLibraryPath() : library_;
  // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here
  // rather than at a later call.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) return 1;
  auto factory = reinterpret_cast<MvTc2000Factory>(::dlsym(handle_, MV_TC2000_FACTORY));
  MvDataAccess* object = factory ? factory() : nullptr;
  if (!object || !object->members) {
    Disconnect();
    return 1;
  }
  object_ = object;
  int32_t answer = 1;
  // Without the service the object stays held without buffers: its loads answer 1.
  if (Answer(object_->members->TC_Init(object_, &answer), answer) != 0) return 1;
  // The buffers are sized only after the service has answered. TakeBars and TakeCriteria grow them
  // when a load needs more.
  dates_.assign(kFirstBarCapacity, 0);
  volumes_.assign(kFirstBarCapacity, 0);
  for (std::vector<float>* v : {&opens_, &highs_, &lows_, &closes_}) v->assign(kFirstBarCapacity, 0.0f);
  criteriaNames_.assign(kFirstCriteriaCapacity, std::string());
  criteriaValues_.assign(kFirstCriteriaCapacity, 0.0f);
  return 0;
}

int TeleChartClient::Disconnect() {
  // The object is released before the library is closed, because the object came from that
  // library's factory.
  if (object_) object_->members->Release(object_);
  object_ = nullptr;
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
  barCount_ = criteriaCount_ = 0;
  // Swapping with an empty vector frees the capacity, which clear would keep.
  for (std::vector<int32_t>* v : {&dates_, &volumes_}) std::vector<int32_t>().swap(*v);
  for (std::vector<float>* v : {&opens_, &highs_, &lows_, &closes_, &criteriaValues_}) std::vector<float>().swap(*v);
  std::vector<std::string>().swap(criteriaNames_);
  return 0;
}

int TeleChartClient::FetchSymbols() {
  int32_t answer = 1;
  return object_ ? Answer(object_->members->TC_LoadSymbolData(object_, &answer), answer) : 1;
}

int TeleChartClient::FetchPrices(int32_t symbolPosition, int32_t maxBars) {
  int32_t answer = 1;
  return object_ ? Answer(object_->members->TC_LoadPriceData(object_, symbolPosition, maxBars, &answer), answer) : 1;
}

int TeleChartClient::FetchChartLists() {
  int32_t answer = 1;
  return object_ ? Answer(object_->members->TC_LoadLists(object_, &answer), answer) : 1;
}

int TeleChartClient::FetchListSymbols(int32_t listPosition) {
  int32_t answer = 1;
  return object_ ? Answer(object_->members->TC_LoadListSymbols(object_, listPosition, &answer), answer) : 1;
}

int TeleChartClient::FetchCriteria(int32_t symbolPosition) {
  int32_t answer = 1;
  return object_ ? Answer(object_->members->TC_LoadListCriteria(object_, symbolPosition, &answer), answer) : 1;
}

int32_t TeleChartClient::SymbolCount() {
  int32_t count = 0;
  if (!object_ || object_->members->SymbolCount(object_, &count) != 0) return 0;
  return count;
}

int32_t TeleChartClient::ChartListCount() {
  int32_t count = 0;
  if (!object_ || object_->members->ListNum(object_, &count) != 0) return 0;
  return count;
}

// Positions passed here are 1-based. The plug-in's text is cut to `bytes` and then given back with
// FreeText, and a null text reads as empty. A failed call returns false and leaves out as it was.
bool TeleChartClient::Text(int32_t (*member)(MvDataAccess*, int32_t, char**), int32_t index, size_t bytes,
                           std::string& out) {
  char* text = nullptr;
  if (member(object_, index, &text) != 0) return false;
  out = text ? std::string(CutUtf8(text, bytes)) : std::string();
  object_->members->FreeText(text);
  return true;
}

bool TeleChartClient::Long(int32_t (*member)(MvDataAccess*, int32_t, int32_t*), int32_t index, int32_t& out) {
  return member(object_, index, &out) == 0;
}

// cursor counts the positions passed so far, and position cursor + 1 is the one read. beyond 0
// means that position exists. On any failure cursor stays where it was, and symbol may be partly
// filled.
int TeleChartClient::LoadSymbols(int32_t& cursor, TeleChartSymbol& symbol) {
  symbol = TeleChartSymbol{};
  if (!object_) return 1;
  const MvDataAccessMembers* m = object_->members;
  for (;;) {
    int32_t beyond = 1;
    if (m->TC_HaveSymbolData(object_, cursor + 1, &beyond) != 0 || beyond != 0) return 1;
    int32_t optionable = 0;
    if (!Text(m->Symbol, cursor + 1, kSymbolBytes, symbol.symbol) ||
        !Text(m->Name, cursor + 1, kCompanyNameBytes, symbol.name) || !Long(m->Exchange, cursor + 1, symbol.exchange) ||
        !Long(m->Optionable, cursor + 1, optionable)) {
      return 1;
    }
    // Optionable 1 stays 1; any other answer becomes 2.
    symbol.optionable = optionable == 1 ? 1 : 2;
    if (symbol.symbol.starts_with('$')) {
      symbol.kind = 2;
    } else {
      int32_t category = 0;
      if (!Long(m->Category, cursor + 1, category)) return 1;
      // Other categories are skipped. For example, with cursor 4 and category 3 at position 5,
      // cursor becomes 5 and position 6 is tried.
      if (category != 1 && category != 2) {
        ++cursor;
        continue;
      }
      symbol.kind = category;
    }
    ++cursor;
    return 0;
  }
}

int TeleChartClient::TakeBars() {
  const MvDataAccessMembers* m = object_->members;
  int32_t count = 0;
  if (m->PricesCount(object_, &count) != 0 || count <= 0) return 1;
  Arrays arrays(m);
  MvTc2000Array** d = arrays.Slot();
  MvTc2000Array** o = arrays.Slot();
  MvTc2000Array** h = arrays.Slot();
  MvTc2000Array** l = arrays.Slot();
  MvTc2000Array** c = arrays.Slot();
  MvTc2000Array** v = arrays.Slot();
  if (m->TC_GetDates(object_, d) != 0 || m->TC_GetOpens(object_, o) != 0 || m->TC_GetHighs(object_, h) != 0 ||
      m->TC_GetLows(object_, l) != 0 || m->TC_GetCloses(object_, c) != 0 || m->TC_GetVolumes(object_, v) != 0) {
    return 1;
  }
  const auto size = static_cast<size_t>(count);
  // The buffers only grow, so a shorter history reuses the larger ones.
  if (size > dates_.size()) {
    dates_.assign(size, 0);
    volumes_.assign(size, 0);
    for (std::vector<float>* f : {&opens_, &highs_, &lows_, &closes_}) f->assign(size, 0.0f);
  }
  // Only the bars that every array holds are read.
  if (!*d) return 1;
  // The dates array bounds n, each copy may take fewer, and barCount_ becomes the shortest upper
  // among the arrays. For example, count 250, dates upper 250 and volumes upper 248 give 248 bars.
  const int32_t n = std::min((*d)->upper, count);
  if (!CopyElements(*d, MV_TC2000_LONG, n, dates_) || !CopyElements(*o, MV_TC2000_SINGLE, n, opens_) ||
      !CopyElements(*h, MV_TC2000_SINGLE, n, highs_) || !CopyElements(*l, MV_TC2000_SINGLE, n, lows_) ||
      !CopyElements(*c, MV_TC2000_SINGLE, n, closes_) || !CopyElements(*v, MV_TC2000_LONG, n, volumes_)) {
    return 1;
  }
  int32_t shortest = n;
  for (MvTc2000Array** a : {o, h, l, c, v}) shortest = std::min(shortest, (*a)->upper);
  barCount_ = std::max(shortest, 0);
  return barCount_ > 0 ? 0 : 1;
}

int TeleChartClient::LoadPrices(int32_t& cursor, Prices& bar, double volumeFactor) {
  bar = Prices{};
  if (!object_) return 1;
  // Cursor 0 takes a fresh copy of the bars, and later cursors read from that copy.
  if (cursor == 0) {
    barCount_ = 0;
    if (TakeBars() != 0) {
      barCount_ = 0;
      return 1;
    }
  } else if (cursor >= barCount_) {
    return 1;
  }
  if (cursor >= barCount_) return 1;
  // The service gives the most recent bar first: the oldest is read first.
  const auto i = static_cast<size_t>(barCount_ - cursor - 1);
  // With 100 bars, cursor 0 reads index 99 and cursor 99 reads index 0.
  bar.date = dates_[i];
  bar.open = opens_[i];
  bar.high = highs_[i];
  bar.low = lows_[i];
  bar.close = closes_[i];
  bar.volume = volumes_[i];
  // A factor of 0 leaves the volume as given. Otherwise the volume is scaled and rounded; for
  // example, 2,000,000,000 times 1.5 gives 3,000,000,000, which becomes INT32_MAX.
  if (volumeFactor != 0) {
    // A factor that takes the volume past the int32 range stops at its end.
    const double volume = RoundToDecimals(volumeFactor * bar.volume, 0);
    bar.volume = volume >= 2147483647.0 ? INT32_MAX : volume <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(volume);
  }
  ++cursor;
  return 0;
}

int TeleChartClient::TakeCriteria() {
  const MvDataAccessMembers* m = object_->members;
  int32_t count = 0;
  if (m->CriteriaCount(object_, &count) != 0 || count <= 0) return 1;
  Arrays arrays(m);
  MvTc2000Array** names = arrays.Slot();
  MvTc2000Array** values = arrays.Slot();
  if (m->TC_GetCriteriaNames(object_, names) != 0 || m->TC_GetCriteriaValues(object_, values) != 0) return 1;
  // The names must be a text array with data. The values' type is checked by the copy below.
  if (!*names || !*values || (*names)->type != MV_TC2000_TEXT || !(*names)->data) return 1;
  const auto size = static_cast<size_t>(count);
  if (size > criteriaValues_.size()) {
    criteriaNames_.assign(size, std::string());
    criteriaValues_.assign(size, 0.0f);
  }
  // Only as many criteria as count and both arrays hold are read. A null name text becomes empty.
  const int32_t n = std::min({count, (*names)->upper, (*values)->upper});
  const char* const* texts = static_cast<const char* const*>((*names)->data);
  for (int32_t i = 1; i <= n; ++i) criteriaNames_[static_cast<size_t>(i - 1)] = texts[i] ? texts[i] : "";
  if (!CopyElements(*values, MV_TC2000_SINGLE, n, criteriaValues_)) return 1;
  criteriaCount_ = std::max(n, 0);
  return criteriaCount_ > 0 ? 0 : 1;
}

int TeleChartClient::LoadCriteria(int32_t& cursor, TeleChartCriterion& criterion) {
  criterion = TeleChartCriterion{};
  if (!object_) return 1;
  if (cursor == 0) {
    criteriaCount_ = 0;
    if (TakeCriteria() != 0) {
      criteriaCount_ = 0;
      return 1;
    }
  }
  if (cursor >= criteriaCount_) return 1;
  const auto i = static_cast<size_t>(cursor);
  // Names are cut to 50 bytes and then lose their trailing spaces. Unlike bars, criteria are read
  // in the service's order.
  criterion.name = std::string(CutUtf8(criteriaNames_[i], kCriterionNameBytes));
  TrimTrailingChar(criterion.name, ' ');
  criterion.value = criteriaValues_[i];
  ++cursor;
  return 0;
}

int TeleChartClient::LoadChartLists(int32_t& cursor, TeleChartChartList& list) {
  list = TeleChartChartList{};
  if (!object_) return 1;
  const MvDataAccessMembers* m = object_->members;
  int32_t beyond = 1;
  // Lists are read at the 1-based position cursor + 1. cursor moves only when both the name and
  // the type were read.
  if (m->TC_HaveList(object_, cursor + 1, &beyond) != 0 || beyond != 0) return 1;
  if (!Text(m->ChartListName, cursor + 1, kListNameBytes, list.name) || !Long(m->ChartListType, cursor + 1, list.type))
    return 1;
  ++cursor;
  return 0;
}

int TeleChartClient::LoadListSymbols(int32_t& cursor, std::string& symbol) {
  symbol.clear();
  if (!object_) return 1;
  const MvDataAccessMembers* m = object_->members;
  int32_t beyond = 1;
  // The symbols of the fetched list are read the same way, and each one is cut to 25 bytes.
  if (m->TC_HaveListSymbol(object_, cursor + 1, &beyond) != 0 || beyond != 0) return 1;
  if (!Text(m->ListSymbol, cursor + 1, kSymbolBytes, symbol)) return 1;
  ++cursor;
  return 0;
}

}  // namespace mv
