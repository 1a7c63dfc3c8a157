/*
 * Shows a finished result as a column of text labels over a row of buttons. The labels are filled
 * once, in the constructor, but Print and Save as PDF read the result again when clicked. The
 * dialog keeps only a reference to it, so the result must outlive the dialog.
 */
#include "ui/window/RunResultDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/window/QtText.h"
#include "ui/window/RunReportDocument.h"

namespace quellat::ui {

RunResultDialog::RunResultDialog(QWidget* parent, const RunResult& result, std::function<void()> showChanges,
                                 const QString& folder)
    : QDialog(parent), result_(result), folder_(folder) {
  setObjectName("runresult");
  setWindowTitle(
      FromStd(result.preview ? "Result of the preview" : "Result of run " + std::to_string(result.run)));
  auto* layout = new QVBoxLayout(this);
  const std::vector<std::string> lines = WholeResultLines(result, LocaleNumberForm());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto* label = new QLabel(FromStd(lines[i]), this);
    label->setObjectName(QString("resultline%1").arg(i));
    // Folder names and notices may hold characters such as < or &; plain text keeps Qt from
    // reading them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The summary and what needs doing stand out from the lines around them.
    if (i == 2 || (ResultNeedsAttention(result) && i == lines.size() - 1 && result.notices.empty())) {
      // For a stopped run with five lines and no notices, indexes 2 and 4 turn bold; a single
      // notice leaves only index 2.
      QFont bold = label->font();
      bold.setBold(true);
      label->setFont(bold);
    }
    layout->addWidget(label);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* changes = buttons->addButton("&Changes...", QDialogButtonBox::ActionRole);
  changes->setObjectName("resultchanges");
  changes->setEnabled(!result.changes.empty());
  connect(changes, &QPushButton::clicked, this, [showChanges = std::move(showChanges)] { showChanges(); });
  QPushButton* print = buttons->addButton("&Print...", QDialogButtonBox::ActionRole);
  print->setObjectName("resultprint");
  connect(print, &QPushButton::clicked, this, [this] { PrintRunReport(this, result_); });
  QPushButton* pdf = buttons->addButton("Save as P&DF...", QDialogButtonBox::ActionRole);
  pdf->setObjectName("resultpdf");
  connect(pdf, &QPushButton::clicked, this, [this] { SaveRunReportPdf(this, result_, folder_); });
  // Close carries the reject role, so its click arrives here as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Measured in characters, the width grows with the font; the labels wrap within it.
  setMinimumWidth(fontMetrics().averageCharWidth() * 72);
}

}  // namespace quellat::ui
