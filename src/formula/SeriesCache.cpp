#include "formula/SeriesCache.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

#include "formula/EvalContext.h"
#include "formula/FormulaCall.h"
#include "formula/FormulaIds.h"
#include "formula/FormulaNodes.h"

namespace mv {

SeriesCache::Series SeriesCache::Find(const std::string& key) {
  std::lock_guard<std::mutex> hold(lock_);
  auto at = byKey_.find(key);
  if (at == byKey_.end()) return nullptr;
  order_.splice(order_.begin(), order_, at->second);
  return at->second->second;
}

void SeriesCache::Keep(const std::string& key, const Values* cells, int32_t count) {
  if (count <= 0) return;
  const size_t bytes = sizeof(Values) * static_cast<size_t>(count);
  if (bytes > kSeriesCacheBytes) return;
  // Copied before the lock is taken: the workers that share the cache do not wait on it.
  auto series = std::make_shared<const std::vector<Values>>(cells, cells + count);
  std::lock_guard<std::mutex> hold(lock_);
  if (auto at = byKey_.find(key); at != byKey_.end()) {
    bytes_ -= sizeof(Values) * at->second->second->size();
    order_.erase(at->second);
    byKey_.erase(at);
  }
  while (!order_.empty() && bytes_ + bytes > kSeriesCacheBytes) {
    bytes_ -= sizeof(Values) * order_.back().second->size();
    byKey_.erase(order_.back().first);
    order_.pop_back();
  }
  order_.emplace_front(key, std::move(series));
  byKey_[key] = order_.begin();
  bytes_ += bytes;
}

bool SeriesCache::EnterOffered(uint64_t hash) {
  if (hash == 0) hash = 1;
  if (2 * (offeredCount_ + 1) > offered_.size()) {
    std::vector<uint64_t> old(std::max<size_t>(offered_.size() * 2, 1024), 0);
    old.swap(offered_);
    offeredCount_ = 0;
    for (const uint64_t h : old) {
      if (h != 0) EnterOffered(h);
    }
  }
  const size_t mask = offered_.size() - 1;
  for (size_t at = static_cast<size_t>(hash) & mask;; at = (at + 1) & mask) {
    if (offered_[at] == hash) return false;
    if (offered_[at] == 0) {
      offered_[at] = hash;
      ++offeredCount_;
      return true;
    }
  }
}

void SeriesCache::Offer(const std::string& key, const Values* cells, int32_t count) {
  const uint64_t hash = std::hash<std::string>{}(key);
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (EnterOffered(hash)) return;
  }
  Keep(key, cells, count);
}

size_t SeriesCache::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  return order_.size();
}

namespace {

// Built-ins whose output depends on their parameters and the bars alone.
bool KeepableFormula(int32_t formulaId) {
  static const auto ids = [] {
    std::vector<int32_t> list;
    for (std::string_view text : {"mov(", "rsi(", "high(", "low(", "atr(", "stochk(", "stochd(", "cci(", "dema(",
                                  "tema(", "bbu(", "bbm(", "bbl("}) {
      if (const int32_t id = LookupFormulaId(text)) list.push_back(id);
    }
    return list;
  }();
  return std::find(ids.begin(), ids.end(), formulaId) != ids.end();
}

bool KeepableList(const ExpressionNode* list, int depth);

bool KeepableCall(const ExpressionNode* node, int depth) {
  if (depth > 8 || !KeepableFormula(node->formulaId) || node->offsetExpression) return false;
  for (const ExpressionNode* param : node->params) {
    if (param && !KeepableList(param, depth + 1)) return false;
  }
  return true;
}

bool KeepableList(const ExpressionNode* list, int depth) {
  for (const ExpressionNode* n = list; n; n = n->next) {
    // Numbers, the price fields (open to open interest) and the averaging methods; a formula
    // call when it may be kept itself.
    const bool plain = n->kind == kNodeInteger || n->kind == kNodeReal ||
                       (n->kind >= kNodeOpen && n->kind <= kNodeExponential);
    if (!plain && !(n->kind == kNodeFormula && KeepableCall(n, depth))) return false;
  }
  return true;
}

// ref(dValue, iOffset): its routine writes dValue's cells, and its node reads them at the bar
// displaced by the offset (node->offsetExpression, set by the compiler): kept as a call is when
// its value may be, with a number for its offset, whose text is part of the key.
bool KeepableReference(const ExpressionNode* node) {
  if (node->kind != kNodeRef || node->formulaId != kFormulaRef || !node->params[0] || !node->params[1]) return false;
  for (int i = 2; i < kFormulaParams; ++i) {
    if (node->params[i]) return false;
  }
  return KeepableList(node->params[0], 1) && KeepableList(node->params[1], 1);
}

}  // namespace

std::string SeriesCacheKey(const EvalContext* context, const ExpressionNode* node, const std::string& operandKey) {
  if (!node || !(node->kind == kNodeFormula ? KeepableCall(node, 0) : KeepableReference(node))) return {};
  std::string key = operandKey;
  key += '\t';
  key += context->currentSector;
  return key;
}

}  // namespace mv
