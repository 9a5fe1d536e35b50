// The ASCII format controls that the Import Prices schedule page and the Import Prices dialog
// share: the folder, delimiter, symbol, product and header choices, the five product strings
// and the record layout editor (available fields on the left, the layout on the right, moved
// with the four buttons).
#pragma once

#include <QGroupBox>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/ImportSchedulePages.h"

class QComboBox;
class QLineEdit;
class QListWidget;

namespace mv {

// The layout editor over a list of fields.
class LayoutEditorWidget : public QWidget {
 public:
  LayoutEditorWidget(const std::vector<LayoutField>& fields, const QString& layoutTitle, QWidget* parent);
  // Shows the layout of the codes joined by ","; `selectFirst` puts the cursor on its first field.
  void Load(std::string_view codes, bool selectFirst = false);
  void Run(DialogCheck (LayoutEditor::*run)());
  // The layout's codes joined by ",".
  std::string Codes() const;
  QListWidget* LayoutList() const { return layout_; }

  LayoutEditor editor;

 private:
  void Refresh();
  QListWidget *available_, *layout_;
  bool refreshing_ = false;
};

// The group "ASCII Format Import" of both pages.
class AsciiFormatGroup : public QGroupBox {
 public:
  // `stringLabels`: the five product strings' labels; `layoutTitle`: the title over the layout.
  AsciiFormatGroup(const std::vector<LayoutField>& fields, const char* const (&stringLabels)[5],
                   const QString& layoutTitle, QWidget* parent);
  void Show(const AsciiSourceState& state, bool selectFirstField = false);
  AsciiSourceState Values() const;

  QLineEdit* directory;
  QComboBox *delimiter, *symbol, *product, *bypass;
  QLineEdit* strings[5] = {};
  LayoutEditorWidget* layout;

 private:
  void Enable();
};

}  // namespace mv
