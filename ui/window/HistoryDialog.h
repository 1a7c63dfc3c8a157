#pragma once

#include <QDialog>
#include <QString>

namespace quellat::ui {

// The journal's runs as a table of fixed-width columns, to read and copy, not to edit.
class HistoryDialog : public QDialog {
 public:
  HistoryDialog(QWidget* parent, const QString& historyText);
};

}  // namespace quellat::ui
