#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "recalc/Operator.h"
#include "ui/dialogue/JournalDialogue.h"

namespace quellat::ui {

// The thin strip along the window's lower edge. Between runs it says what Go will do.
// While a run goes on it fills from the left as members are done and says how many and
// how long is left ("Preview" first in a preview), or that the run waits for a lock; once
// the run has ended it holds its result in short, and a click on it asks for the whole
// (clicked). Whatever it cuts short is whole in its tooltip. Hidden until there is
// something to say. A text that needs the operator's attention is drawn in yellow.
class ProgressStrip : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressStrip(QWidget* parent = nullptr);

  // A run or preview begins: the strip shows, empty, and forgets the last run's progress.
  void BeginRun(bool preview);
  void ShowProgress(const recalc::RunProgress& progress);
  // The run waits for another program's lock on `fileName`; the bar stays as it was.
  void ShowLockWait(const QString& fileName);
  // A stop was asked for: the run ends after the member in progress.
  void ShowStopping();
  void ShowUndoProgress(const UndoProgress& progress);
  // The run has ended: `text` alone, without the bar; a click opens the whole result.
  // `detail`, when given, is its tooltip.
  void ShowResult(const QString& text, bool attention, const QString& detail = {});
  // Between runs: `text` alone, without the bar.
  void ShowNote(const QString& text, bool attention);

  // The whole text, though the strip may show it cut short.
  QString text() const { return text_; }
  // How much of the bar is filled, from 0 to 1; none when the strip shows no bar.
  std::optional<double> Filled() const { return filled_; }
  // The last progress of the run going on or last ended; none before it told any.
  const std::optional<recalc::RunProgress>& Progress() const { return progress_; }

 signals:
  void textChanged(const QString& text);
  // The operator clicked the strip while it showed a result.
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void SetText(const QString& text);
  void SetResultShown(bool shown);
  // The tooltip holds the result's detail, else the whole text exactly when the strip
  // cuts it short.
  void UpdateToolTip();
  QString ShownText() const;

  QString text_;
  std::optional<double> filled_;
  std::optional<recalc::RunProgress> progress_;
  bool preview_ = false;
  bool stopping_ = false;
  bool attention_ = false;
  bool resultShown_ = false;
  QString detail_;
};

}  // namespace quellat::ui
