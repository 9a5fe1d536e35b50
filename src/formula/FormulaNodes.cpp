/*
 * Puts a pooled condition node back into an empty state so the pool can hand it out again; its
 * pool link `next` is left untouched, which keeps the node in its pool.
 */
#include "formula/FormulaNodes.h"

namespace mv {

void ResetConditionNode(ConditionNode& node) {
  node.text[0] = 0;
  node.leftText[0] = 0;
  node.rightText[0] = 0;
  node.textLength = 0;
  node.comparison = 0;
  node.left = nullptr;
  node.right = nullptr;
  LinkListClear(node.andList);
  LinkListClear(node.orList);
  node.andNext = nullptr;
  node.orNext = nullptr;
  node.savedAndNext = nullptr;
  node.savedOrNext = nullptr;
  node.parent = nullptr;
  node.openGroups = 0;
  node.groupId = 0;
  node.parenCount = 0;
  node.barMarkers[0] = node.barMarkers[1] = node.barMarkers[2] = 0;
  node.compiled = 0;
  node.split = 0;
  node.cachedResult = -1;
}

}  // namespace mv
