// The Field Finder of the dialogs that define a statistic over performance variables (Custom
// Column Setup, OneClick Field Setup): report-source radios over a sorted list of variables
// (the group digit, the variable, a tab and its title, painted in two columns); OK or a double
// click appends the chosen variable to the owner's definition and stores the source.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QPlainTextEdit;
class QRadioButton;

namespace mv {

// Keeps a definition edit at the 1,000 characters a definition may hold.
void LimitDefinitionLength(QPlainTextEdit* definition);

struct FieldFinderOptions {
  QString title;
  QString objectName;
  std::vector<QString> sourceTexts;  // the radios, in order
  std::vector<QString> sourceNames;  // their object names
  int source = 0;                    // the radio checked at start
  int helpTopic = 0;
  std::function<std::vector<std::string>(int source)> items;
  std::function<void(int source)> storeSource;
};

class FieldFinderDialog : public QDialog {
  Q_OBJECT
 public:
  FieldFinderDialog(QWidget* parent, QPlainTextEdit* definition, FieldFinderOptions options);
  void accept() override;
  // Refills the list for the checked source.
  void Fill();
  int SelectedSource() const;

  std::vector<QRadioButton*> sources;
  QListWidget* list = nullptr;  // 1014

 private:
  QPlainTextEdit* definition_;
  FieldFinderOptions options_;
};

}  // namespace mv
