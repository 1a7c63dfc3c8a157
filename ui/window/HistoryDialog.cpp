#include "ui/window/HistoryDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStringList>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

namespace quellat::ui {
namespace {
// The dialog opens as large as the text, within these bounds; the operator may resize it.
constexpr int kFewestColumns = 60;
constexpr int kFewestLines = 6;
constexpr int kMostLines = 24;
}  // namespace

HistoryDialog::HistoryDialog(QWidget* parent, const QString& historyText) : QDialog(parent) {
  setWindowTitle("Run history");
  setObjectName("history");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QPlainTextEdit(this);
  text->setObjectName("historytext");
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text->setPlainText(historyText);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  const QStringList lines = historyText.split('\n');
  qsizetype columns = kFewestColumns;
  for (const QString& line : lines) columns = std::max(columns, line.size() + 2);
  const int shownLines = std::clamp(static_cast<int>(lines.size()) + 1, kFewestLines, kMostLines);
  const QFontMetrics metrics(text->font());
  const QMargins margins = layout->contentsMargins();
  QSize wanted(metrics.horizontalAdvance(QString(columns, 'x')) + 2 * text->frameWidth() +
                   text->document()->documentMargin() * 2 + margins.left() + margins.right(),
               metrics.lineSpacing() * shownLines + 2 * text->frameWidth() +
                   text->document()->documentMargin() * 2 + buttons->sizeHint().height() + layout->spacing() +
                   margins.top() + margins.bottom());
  if (screen()) wanted = wanted.boundedTo(screen()->availableGeometry().size() * 0.9);
  resize(wanted);
}

}  // namespace quellat::ui
