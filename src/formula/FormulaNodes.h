// The pooled records of a compiled formula: condition nodes (a tree of comparisons joined by
// "and" and "or"), expression nodes (the operands and operators of one side of a comparison),
// and price-source items (the formula calls to recompute when the evaluated symbol changes).
// The evaluation context hands them out from its pools and keeps them for reuse; the compiler
// fills them.
#pragma once

#include <cstdint>

#include "core/HashTable.h"
#include "core/LinkList.h"
#include "formula/Values.h"
#include "prices/PriceFile.h"

namespace mv {

struct EvalContext;
struct ExpressionNode;

// Comparison codes of a condition.
constexpr int32_t kCompareEqual = 0;
constexpr int32_t kCompareAbove = 1;
constexpr int32_t kCompareAboveOrEqual = 2;
constexpr int32_t kCompareBelow = 3;
constexpr int32_t kCompareBelowOrEqual = 4;
constexpr int32_t kCompareNotEqual = 5;

constexpr int kConditionTextSize = 4097;

struct ConditionNode {
  char text[kConditionTextSize];
  char leftText[kConditionTextSize];
  char rightText[kConditionTextSize];
  int32_t textLength;
  int32_t comparison;  // -1 unknown, else a kCompare code
  ExpressionNode* left;
  ExpressionNode* right;
  LinkList andList;  // ConditionNode* blocks: children joined by " and "
  LinkList orList;   // ConditionNode* blocks: children joined by " or "
  ConditionNode* andNext;
  ConditionNode* orNext;
  ConditionNode* savedAndNext;
  ConditionNode* savedOrNext;
  ConditionNode* parent;
  int32_t openGroups;
  int32_t groupId;
  int32_t parenCount;
  int32_t barMarkers[3];  // kept by the callers' bar loops; cleared before every bar
  int32_t compiled;
  int32_t split;
  int32_t cachedResult;  // -1 not yet evaluated at this bar
  ConditionNode* next;   // pool link
};

// Empties the texts, comparison 0, both sides null, every counter, flag and link but the pool
// link cleared, cachedResult -1, both lists emptied.
void ResetConditionNode(ConditionNode& node);

// Operators that join a node's value to the value before it.
constexpr int32_t kOperatorAdd = 6;
constexpr int32_t kOperatorSubtract = 7;
constexpr int32_t kOperatorMultiply = 8;
constexpr int32_t kOperatorDivide = 9;

// Data types of operands and parameters.
constexpr int32_t kTypeInteger = 1;
constexpr int32_t kTypeNumber = 2;
constexpr int32_t kTypeAveraging = 3;
constexpr int32_t kTypeSymbol = 4;
constexpr int32_t kTypeText = 5;
constexpr int32_t kTypeSector = 6;
constexpr int32_t kTypeLeverage = 7;

// What an expression node reads.
enum NodeKind : int32_t {
  kNodeInteger = 1,
  kNodeReal = 2,
  kNodeFormula = 3,
  kNodeOpen = 5,
  kNodeHigh = 6,
  kNodeLow = 7,
  kNodeClose = 8,
  kNodeVolume = 9,
  kNodeOpenInterest = 10,
  kNodeSimple = 11,
  kNodeWeighted = 12,
  kNodeExponential = 13,
  kNodeEntryPrice = 14,
  kNodeDaysHeld = 15,
  kNodeDate = 16,
  kNodeText = 17,
  kNodeStopDown = 18,
  kNodeStopUp = 19,
  kNodeScriptVariable = 20,
  kNodeTrailDown = 21,
  kNodeTrailUp = 22,
  kNodeTotalBars = 23,
  kNodeGtcStop = 24,
  kNodeGtcLimit = 25,
  kNodeGtcTrailStop = 26,
  kNodeIntraTrailUp = 27,
  kNodeRef = 28,
  kNodeDirRef = 29,
  kNodeLeveraged = 30,
  kNodeUnleveraged = 31,
  kNodePrev = 32,
  kNodeHighPrice = 33,
  kNodeLowPrice = 34,
};

constexpr int kCustomNameSize = 52;

struct ExpressionNode {
  int32_t operation;  // kOperator code joining this value to the one before it
  int32_t dataType;
  int32_t kind;
  int32_t negate;
  int64_t integerValue;
  double realValue;
  int32_t seriesSlot;  // the work series of a formula call (its call ordinal)
  int32_t formulaId;
  char text[104];
  Values* scriptSeries;
  int32_t level;
  uint8_t isGroup;
  ExpressionNode* next;
  ExpressionNode* params[10];
  ExpressionNode* offsetExpression;  // second parameter of ref and dirref
  char customName[kCustomNameSize];  // custom formulas (ids 163 and 167)
  ExpressionNode* poolLink;
};

// One compiled formula call that is recomputed when the evaluated symbol changes.
struct PriceSourceItem {
  ExpressionNode* node;
  int32_t mode;  // compile mode: 0 verify, 1 run
  int32_t symbolSwitch;
  char symbolText[152];
  int32_t sectorSwitch;
  char sectorText[152];
  int32_t periodSwitch;
  char periodText[152];
  PriceSourceItem* next;  // pool link
};

// Payload of the context's `variables`: an optimisation variable's value.
struct VariableValue {
  int32_t dataType;  // 1 integer, 2 number
  double value;
};

// Prices of another symbol named by symbol().
struct SymbolSlot {
  int32_t ident;
  char symbolText[60];
  Prices* prices;    // the daily bars plus one spare bar
  int32_t barCount;  // negative when the read failed
  HashTable<Etype>* fundamentals;
};

// A sector index series named by sector().
struct SectorSlot {
  int32_t reserved;  // always 0
  char sectorName[60];
  Prices* prices;
  int32_t barCount;
};

// Payload of `subConditions`: the child context a sub-condition was compiled in, and its text.
struct SubCondition {
  EvalContext* context;
  char text[kConditionTextSize];
};

// Payload of `numSymbolsConditions`.
struct NumSymbolsCondition {
  char sectorName[51];
  char conditionText[kConditionTextSize];
  void* counts;  // filled on first use by the numsymbols formula; freed with the condition
  int32_t recordCount;
};

}  // namespace mv
