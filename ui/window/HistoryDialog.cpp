#include "ui/window/HistoryDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quellat::ui {
namespace {
constexpr int kColumnsShown = 120;
constexpr int kLinesShown = 16;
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
  // Opens wide enough for the table's lines; the operator may make it smaller.
  const QFontMetrics metrics(text->font());
  resize(metrics.horizontalAdvance(QString(kColumnsShown, 'x')) + 40,
         metrics.lineSpacing() * kLinesShown + buttons->sizeHint().height() + 40);
}

}  // namespace quellat::ui
