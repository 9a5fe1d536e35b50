// Query relations: planning (which tag, which key prefix, whether to sort in memory) and the
// walk over the matches. See Relate.h for what the layer guarantees.
#include "db/xbase/Relate.h"

#include <algorithm>
#include <numeric>

#include "db/xbase/DbfFile.h"
#include "db/xbase/Engine.h"
#include "db/xbase/ExpressionNode.h"

namespace mv::xbase {

// Where a relation's scan stands. Outside the unnamed namespace: RELATE4 below, which the header
// declares, holds one.
enum class RelateState { Unstarted, On, AfterEnd, BeforeStart };

namespace {

// The And-joined parts of a logical tree.
void Conjuncts(const std::shared_ptr<const ExprNode>& node,
               std::vector<const ExprNode*>& out) {
  if (!node) return;
  if (node->kind == NodeKind::And) {
    Conjuncts(node->left, out);
    Conjuncts(node->right, out);
    return;
  }
  out.push_back(node.get());
}

// The +-joined parts of a character key expression, left to right.
void KeyParts(const ExprNode* node, std::vector<const ExprNode*>& out) {
  if (node->kind == NodeKind::Add && node->type == ValueType::Character) {
    KeyParts(node->left.get(), out);
    KeyParts(node->right.get(), out);
    return;
  }
  out.push_back(node);
}

std::string CanonicalText(const ExprNode* node) {
  // Expression::Text over a borrowed node: wrap without taking ownership.
  return Expression(std::shared_ptr<const ExprNode>(std::shared_ptr<const ExprNode>(), node))
      .Text();
}

// The key prefix a literal gives for one part of a tag key, when that part is a bare field,
// UPPER(field) or STR(field, w, d) and the query fixes the field. False when not derivable.
bool KeyPart(const ExprNode* part, bool whole, const std::vector<const Value*>& fixed,
             std::string& out) {
  const ExprNode* field = part;
  if (part->kind == NodeKind::Upper || part->kind == NodeKind::Str) field = part->left.get();
  if (field->kind != NodeKind::Field || field->field < 0 ||
      static_cast<size_t>(field->field) >= fixed.size() || !fixed[field->field]) {
    return false;
  }
  const Value& v = *fixed[field->field];
  switch (part->kind) {
    case NodeKind::Field:
      if (v.type == ValueType::Character) {
        if (field->length < 0) return false;
        std::string text = v.text;
        size_t kept = text.find_last_not_of(' ');
        text.resize(kept == std::string::npos ? 0 : kept + 1);
        // A longer value can never equal the field; let the full query say so.
        if (text.size() > static_cast<size_t>(field->length)) return false;
        text.resize(static_cast<size_t>(field->length), ' ');
        out = std::move(text);
        return true;
      }
      if (!whole) return false;  // numbers and dates are keys only on their own
      if (v.type == ValueType::Logical) {
        out = v.logical ? "T" : "F";
      } else {
        out = EncodeNumericKey(v.number);
      }
      return true;
    case NodeKind::Upper: {
      std::string text;
      if (!KeyPart(field, false, fixed, text)) return false;
      UpperInPlace(text);
      out = std::move(text);
      return true;
    }
    case NodeKind::Str:
      out = FormatStr(v.number, part->width, part->decimals);
      return true;
    default:
      return false;
  }
}

// The smallest key above every key that starts with `prefix`; false when there is none.
bool Successor(std::string prefix, std::string& out) {
  while (!prefix.empty()) {
    auto last = static_cast<unsigned char>(prefix.back());
    if (last != 0xFF) {
      prefix.back() = static_cast<char>(last + 1);
      out = std::move(prefix);
      return true;
    }
    prefix.pop_back();
  }
  return false;
}

}  // namespace

struct RELATE4 {
  RelationTable* table = nullptr;
  int type = 0;
  Expression query;
  Expression sort;
  std::string error;
  RelateStats stats;

  RelateState state = RelateState::Unstarted;
  // ScanRecords: the current record number.
  uint32_t recno = 0;
  // WalkTag: the tag, the key prefix of the range and the current entry.
  int tag = -1;
  std::string prefix;
  std::string key;
  // Collect*: the matches in walk order and the current index.
  std::vector<uint32_t> list;
  size_t index = 0;

  bool Load(uint32_t r) {
    if (table->Go(r) != 0) return false;
    ++stats.records_read;
    return true;
  }
  bool Matches() const { return !query.valid() || query.IsTrue(table->Record()); }
  bool InRange(const std::string& k) const { return k.compare(0, prefix.size(), prefix) == 0; }

  void Plan();
  void Collect(uint32_t r, std::vector<std::pair<std::string, uint32_t>>& found);
  void CollectRanges(int from_tag, const std::vector<std::string>& prefixes);
  void CollectScan();
  void SortCollected(std::vector<std::pair<std::string, uint32_t>>& found);

  int ScanFrom(uint32_t start, int direction);
  int TagFrom(int rc, int direction);
  int TagTop();
  int TagBottom();
  int ListAt(size_t i);

  int Past(int direction);
  int Restart(int direction);
  int Start(int direction);
  int Step(int direction);
};

namespace {

// "field = literal" (either way round): the field node and the literal's value.
bool FieldEquals(const ExprNode* node, int& field, const Value*& value) {
  if (node->kind != NodeKind::Equal) return false;
  const ExprNode* f = node->left.get();
  const ExprNode* lit = node->right.get();
  if (f->kind == NodeKind::Literal) std::swap(f, lit);
  if (f->kind != NodeKind::Field || lit->kind != NodeKind::Literal || f->field < 0) return false;
  field = f->field;
  value = &lit->literal;
  return true;
}

// "f = a .OR. f = b .OR. ...", all on one field: the field and the values.
bool FieldAlternatives(const ExprNode* node, int& field, std::vector<const Value*>& values) {
  if (node->kind == NodeKind::Or) {
    return FieldAlternatives(node->left.get(), field, values) &&
           FieldAlternatives(node->right.get(), field, values);
  }
  int f = -1;
  const Value* v = nullptr;
  if (!FieldEquals(node, f, v) || (field >= 0 && f != field)) return false;
  field = f;
  values.push_back(v);
  return true;
}

// The key prefix the fixed fields give for a tag's key parts (empty when the first part is
// not fixed).
std::string DerivePrefix(const std::vector<const ExprNode*>& keyParts,
                         const std::vector<const Value*>& fixed) {
  std::string prefix;
  for (const ExprNode* kp : keyParts) {
    std::string piece;
    if (!KeyPart(kp, keyParts.size() == 1, fixed, piece)) break;
    prefix += piece;
  }
  return prefix;
}

// What the query's parts joined by .AND. say: their texts, the fields they fix to one literal,
// and the fields they fix to one of several literals.
struct QueryFixes {
  struct Alternatives {
    int field = -1;
    std::vector<const Value*> values;
  };
  std::vector<std::string> partTexts;
  std::vector<const Value*> fixed;
  std::vector<Alternatives> alternatives;
};

QueryFixes ReadQueryFixes(const Expression& query, const RecordSource& fields) {
  QueryFixes q;
  std::vector<std::string>& partTexts = q.partTexts;
  std::vector<const Value*>& fixed = q.fixed;
  using Alternatives = QueryFixes::Alternatives;
  std::vector<Alternatives>& alternatives = q.alternatives;
  std::vector<const ExprNode*> parts;
  Conjuncts(query.root(), parts);
  fixed.assign(static_cast<size_t>(std::max(0, fields.FieldCount())), nullptr);
  for (const ExprNode* p : parts) {
    partTexts.push_back(CanonicalText(p));
    int field = -1;
    const Value* value = nullptr;
    if (FieldEquals(p, field, value)) {
      if (static_cast<size_t>(field) < fixed.size() && !fixed[field]) fixed[field] = value;
      continue;
    }
    Alternatives alt;
    if (p->kind == NodeKind::Or && FieldAlternatives(p, alt.field, alt.values) &&
        static_cast<size_t>(alt.field) < fixed.size()) {
      alternatives.push_back(std::move(alt));
    }
  }
  return q;
}

// The tag a relation walks: the one giving the longest key prefix (several prefixes, one per
// alternative, count by their shortest and win only when longer than what the single one
// gives), and the first whose expression is the sort's.
struct TagChoice {
  int bestTag = -1;
  std::vector<std::string> bestPrefixes;
  size_t bestLength = 0;
  int sortTag = -1;
};

TagChoice ChooseQueryTag(RelationTable* table, const RecordSource& fields, const QueryFixes& q,
                         const Expression& sort) {
  TagChoice choice;
  const std::vector<std::string>& partTexts = q.partTexts;
  const std::vector<const Value*>& fixed = q.fixed;
  std::string sortText = sort.valid() ? sort.Text() : std::string();
  int& bestTag = choice.bestTag;
  std::vector<std::string>& bestPrefixes = choice.bestPrefixes;
  size_t& bestLength = choice.bestLength;
  int& sortTag = choice.sortTag;
  for (int t = 0; t < table->TagCount(); ++t) {
    if (table->TagDescending(t)) continue;
    Expression expr, filter;
    if (Expression::Parse(table->TagExpression(t), fields, expr) != 0) continue;
    std::string filterText = table->TagFilter(t);
    if (filterText.find_first_not_of(' ') != std::string::npos) {
      if (Expression::Parse(filterText, fields, filter) != 0) continue;
      // The tag leaves out records its filter rejects: usable only when the query does too.
      if (std::find(partTexts.begin(), partTexts.end(), filter.Text()) == partTexts.end()) {
        continue;
      }
    }
    if (sortTag < 0 && sort.valid() && expr.Text() == sortText) sortTag = t;
    std::vector<const ExprNode*> keyParts;
    KeyParts(expr.root().get(), keyParts);
    std::string single = DerivePrefix(keyParts, fixed);
    if (single.size() > bestLength) {
      bestTag = t;
      bestLength = single.size();
      bestPrefixes = {single};
    }
    for (const QueryFixes::Alternatives& alt : q.alternatives) {
      if (fixed[alt.field]) continue;
      std::vector<const Value*> with = fixed;
      std::vector<std::string> prefixes;
      size_t shortest = std::string::npos;
      for (const Value* v : alt.values) {
        with[alt.field] = v;
        prefixes.push_back(DerivePrefix(keyParts, with));
        shortest = std::min(shortest, prefixes.back().size());
      }
      if (shortest > single.size() && shortest > bestLength) {
        bestTag = t;
        bestLength = shortest;
        std::sort(prefixes.begin(), prefixes.end());
        prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
        bestPrefixes = std::move(prefixes);
      }
    }
  }
  return choice;
}

}  // namespace

void RELATE4::Plan() {
  stats = RelateStats{};
  list.clear();
  index = 0;
  tag = -1;
  prefix.clear();
  const RecordSource& fields = table->Record();
  const QueryFixes fixes = ReadQueryFixes(query, fields);
  TagChoice choice = ChooseQueryTag(table, fields, fixes, sort);
  const int bestTag = choice.bestTag;
  std::vector<std::string>& bestPrefixes = choice.bestPrefixes;
  const size_t bestLength = choice.bestLength;
  const int sortTag = choice.sortTag;

  if (bestTag >= 0) {
    stats.tag = bestTag;
    stats.prefix_bytes = bestLength;
    if (sort.valid() && sortTag == bestTag && bestPrefixes.size() == 1) {
      stats.plan = RelatePlan::WalkTag;
      tag = bestTag;
      prefix = std::move(bestPrefixes.front());
      return;
    }
    stats.plan = RelatePlan::CollectFromTag;
    CollectRanges(bestTag, bestPrefixes);
    return;
  }
  if (sortTag >= 0) {
    stats.plan = RelatePlan::WalkTag;
    stats.tag = sortTag;
    tag = sortTag;
    return;
  }
  if (sort.valid()) {
    stats.plan = RelatePlan::CollectFromScan;
    CollectScan();
    return;
  }
  stats.plan = RelatePlan::ScanRecords;
}

// Orders the collected matches: by record number without a sort, else by sort key, equal
// keys by record number. A record that several ranges gave is kept once.
void RELATE4::SortCollected(std::vector<std::pair<std::string, uint32_t>>& found) {
  std::sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
    int c = sort.valid() ? a.first.compare(b.first) : 0;
    return c != 0 ? c < 0 : a.second < b.second;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const auto& a, const auto& b) { return a.second == b.second; }),
              found.end());
  list.reserve(found.size());
  for (const auto& f : found) list.push_back(f.second);
}

void RELATE4::Collect(uint32_t r, std::vector<std::pair<std::string, uint32_t>>& found) {
  if (Load(r) && Matches()) {
    found.emplace_back(sort.valid() ? sort.Key(table->Record()) : std::string(), r);
  }
}

void RELATE4::CollectRanges(int from_tag, const std::vector<std::string>& prefixes) {
  std::vector<std::pair<std::string, uint32_t>> found;
  std::string at;
  uint32_t r = 0;
  for (const std::string& from : prefixes) {
    int rc = from.empty() ? table->TagFirst(from_tag, at, r) : table->TagSeek(from_tag, from, at, r);
    for (; rc == 0 && at.compare(0, from.size(), from) == 0; rc = table->TagNext(from_tag, at, r)) {
      Collect(r, found);
    }
  }
  SortCollected(found);
}

void RELATE4::CollectScan() {
  std::vector<std::pair<std::string, uint32_t>> found;
  for (uint32_t r = 1; r <= table->RecordCount(); ++r) Collect(r, found);
  SortCollected(found);
}

int RELATE4::ScanFrom(uint32_t start, int direction) {
  uint32_t count = table->RecordCount();
  for (uint32_t r = start; r >= 1 && r <= count; r += direction) {
    if (Load(r) && Matches()) {
      recno = r;
      state = RelateState::On;
      return kRelateMatch;
    }
  }
  return Past(direction);
}

// Continues a tag walk from the entry a tag move gave (rc, key, recno in this->key/recno).
int RELATE4::TagFrom(int rc, int direction) {
  uint32_t r = recno;
  while (rc == 0 && InRange(key)) {
    if (Load(r) && Matches()) {
      recno = r;
      state = RelateState::On;
      return kRelateMatch;
    }
    rc = direction > 0 ? table->TagNext(tag, key, r) : table->TagPrev(tag, key, r);
  }
  return Past(direction);
}

int RELATE4::TagTop() {
  int rc = prefix.empty() ? table->TagFirst(tag, key, recno) : table->TagSeek(tag, prefix, key, recno);
  return TagFrom(rc, +1);
}

int RELATE4::TagBottom() {
  std::string above;
  int rc;
  if (prefix.empty() || !Successor(prefix, above)) {
    rc = table->TagLast(tag, key, recno);
  } else {
    rc = table->TagSeek(tag, above, key, recno);
    rc = rc == 0 ? table->TagPrev(tag, key, recno) : table->TagLast(tag, key, recno);
  }
  return TagFrom(rc, -1);
}

int RELATE4::ListAt(size_t i) {
  index = i;
  if (!Load(list[i])) return Past(+1);
  state = RelateState::On;
  return kRelateMatch;
}

int RELATE4::Past(int direction) {
  state = direction > 0 ? RelateState::AfterEnd : RelateState::BeforeStart;
  return direction > 0 ? kRelateEof : kRelateBof;
}

// The first match (direction +1) or the last (-1) of the current plan.
int RELATE4::Restart(int direction) {
  switch (stats.plan) {
    case RelatePlan::ScanRecords:
      return ScanFrom(direction > 0 ? 1 : table->RecordCount(), direction);
    case RelatePlan::WalkTag:
      return direction > 0 ? TagTop() : TagBottom();
    default:
      if (list.empty()) return Past(direction);
      return ListAt(direction > 0 ? 0 : list.size() - 1);
  }
}

// Top and bottom plan the walk again (the table may have changed since the last walk); no
// match at all is "past the last" whichever end was asked for.
int RELATE4::Start(int direction) {
  Plan();
  int rc = Restart(direction);
  return rc == kRelateMatch ? rc : Past(+1);
}

int RELATE4::Step(int direction) {
  switch (state) {
    case RelateState::Unstarted:
      return Start(direction);
    case RelateState::AfterEnd:
      // From past the last match one step back reaches the last match.
      return direction > 0 ? kRelateEof : Restart(-1);
    case RelateState::BeforeStart:
      return direction < 0 ? kRelateBof : Restart(+1);
    case RelateState::On:
      break;
  }
  switch (stats.plan) {
    case RelatePlan::ScanRecords:
      if (direction < 0 && recno <= 1) return Past(direction);
      return ScanFrom(recno + direction, direction);
    case RelatePlan::WalkTag: {
      int rc = direction > 0 ? table->TagNext(tag, key, recno) : table->TagPrev(tag, key, recno);
      return TagFrom(rc, direction);
    }
    default:
      if (direction > 0 ? index + 1 >= list.size() : index == 0) return Past(direction);
      return ListAt(direction > 0 ? index + 1 : index - 1);
  }
}

namespace {

// Parses a query or sort text against the relation's table; a blank text is no expression.
// A refused text leaves the relation unstarted with the message kept.
int ParseFor(RELATE4* relation, std::string_view text, Expression& parsed) {
  if (!relation) return kExprEmpty;
  if (text.find_first_not_of(' ') == std::string_view::npos) return 0;
  int rc = Expression::Parse(text, relation->table->Record(), parsed, &relation->error);
  if (rc != 0) {
    relation->state = RelateState::Unstarted;
    // The engine's callers read a failure from the context.
    auto* data = dynamic_cast<DATA4*>(relation->table);
    if (data && data->code) data->code->errorCode = rc;
  }
  return rc;
}

}  // namespace

RELATE4* relate4init(RelationTable* table) {
  if (!table) return nullptr;
  auto* r = new RELATE4;
  r->table = table;
  return r;
}

int relate4type(RELATE4* relation, int type) {
  if (!relation) return -1;
  relation->type = type;
  return 0;
}

int relate4querySet(RELATE4* relation, const Expression& query) {
  if (!relation) return kExprEmpty;
  relation->state = RelateState::Unstarted;
  if (query.valid() && query.type() != ValueType::Logical) {
    relation->query = Expression();
    relation->error = "The query is not a logical expression";
    return kExprTypeMismatch;
  }
  relation->query = query;
  relation->error.clear();
  return 0;
}

int relate4querySet(RELATE4* relation, std::string_view query) {
  Expression parsed;
  int rc = ParseFor(relation, query, parsed);
  if (rc != 0 && relation) relation->query = Expression();
  return rc != 0 ? rc : relate4querySet(relation, parsed);
}

int relate4sortSet(RELATE4* relation, const Expression& sort) {
  if (!relation) return kExprEmpty;
  relation->state = RelateState::Unstarted;
  relation->sort = sort;
  relation->error.clear();
  return 0;
}

int relate4sortSet(RELATE4* relation, std::string_view sort) {
  Expression parsed;
  int rc = ParseFor(relation, sort, parsed);
  if (rc != 0 && relation) relation->sort = Expression();
  return rc != 0 ? rc : relate4sortSet(relation, parsed);
}

int relate4top(RELATE4* relation) { return relation ? relation->Start(+1) : kRelateEof; }

int relate4bottom(RELATE4* relation) { return relation ? relation->Start(-1) : kRelateEof; }

int relate4skip(RELATE4* relation, long count) {
  if (!relation) return kRelateEof;
  int direction = count < 0 ? -1 : 1;
  long steps = count < 0 ? -count : count;
  if (steps == 0) return relation->state == RelateState::On ? kRelateMatch : kRelateEof;
  int rc = kRelateMatch;
  for (long i = 0; i < steps && rc == kRelateMatch; ++i) rc = relation->Step(direction);
  return rc;
}

int relate4free(RELATE4* relation, int close_files) {
  if (!relation) return 0;
  if (close_files && relation->table) relation->table->Close();
  delete relation;
  return 0;
}

const std::string& relate4errorText(const RELATE4* relation) {
  static const std::string kNone;
  return relation ? relation->error : kNone;
}

const RelateStats& relate4stats(const RELATE4* relation) {
  static const RelateStats kNone;
  return relation ? relation->stats : kNone;
}

}  // namespace mv::xbase
