#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "recalc/Operator.h"

namespace quellat::ui {

// The thin strip along the window's lower edge. While a run goes on it fills from the left
// as members are done and says how many and how long is left, or that the run waits for a
// lock; once the run has ended it holds one line about it, whole in its tooltip when the
// strip is too short for it. Hidden until the first run.
class ProgressStrip : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressStrip(QWidget* parent = nullptr);

  // A run begins: the strip shows, empty, with `text`, and forgets the last run's progress.
  void BeginRun(const QString& text);
  void ShowProgress(const recalc::RunProgress& progress);
  // The run waits for another program's lock on `fileName`; the bar stays as it was.
  void ShowLockWait(const QString& fileName);
  // The run has ended: `text` alone, without the bar.
  void ShowResult(const QString& text);

  // The whole text, though the strip may show it cut short.
  QString text() const { return text_; }
  // How much of the bar is filled, from 0 to 1; none when the strip shows no bar.
  std::optional<double> Filled() const { return filled_; }
  // The last progress of the run going on or last ended; none before it told any.
  const std::optional<recalc::RunProgress>& Progress() const { return progress_; }

 signals:
  void textChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetText(const QString& text);
  // The tooltip holds the whole text exactly when the strip cuts it short.
  void UpdateToolTip();
  QString ShownText() const;

  QString text_;
  std::optional<double> filled_;
  std::optional<recalc::RunProgress> progress_;
};

}  // namespace quellat::ui
