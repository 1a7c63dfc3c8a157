#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "ui/window/RunResult.h"

namespace quellat::ui {

// The whole result of a run or preview, as a click on the strip opens it: what it
// recalculated and when, the summary in words, how far a stopped run got, what it
// noticed about the data; and the ways on: its changes, printing, a PDF.
class RunResultDialog : public QDialog {
 public:
  // `showChanges` opens the run's changes over this dialog; `folder` is where saving starts.
  RunResultDialog(QWidget* parent, const RunResult& result, std::function<void()> showChanges,
                  const QString& folder);

 private:
  const RunResult& result_;
  QString folder_;
};

}  // namespace quellat::ui
