/*
 * Lays a run's result out as HTML in a QTextDocument and sends that to a PDF file or a printer.
 * WriteRunReportPdf and PrintRunReport each build the document anew, stamped with the time of that
 * moment. SaveRunReportPdf only finds the file name and leaves the writing to WriteRunReportPdf,
 * whose result decides whether a message is shown. The sentences come from WholeResultLines and
 * the table's layout from recalc::ReportColumns, so the wording and the columns are changed there.
 */
#include "ui/window/RunReportDocument.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

#include "recalc/ReportColumns.h"
#include "ui/window/MessageBoxes.h"
#include "ui/window/QtText.h"

namespace quellat::ui {
namespace {

// Text from a result goes through here before it joins the HTML; otherwise an ampersand or angle
// bracket in it would be read as markup.
QString Html(const std::string& text) { return FromStd(text).toHtmlEscaped(); }

// Inserts both arguments as they are, so a value has to be escaped by the caller.
QString Row(const QString& label, const QString& value) {
  return "<tr><td>" + label + "</td><td align=\"right\">" + value + "</td></tr>";
}

// A member is in the report when the run changed it or met odd data in it.
bool Reported(const recalc::MemberChanges& member) {
  // Equal balances are not enough to leave a member out: one that stands at 100 before and after
  // is still reported if a BALFWD entry was rewritten on the way.
  return member.balfwdAfter != member.balfwdBefore || member.balfwdRewritten > 0 ||
         !member.warnings.empty() || member.changedElsewhere;
}

QString Now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm"); }

}  // namespace

QString RunReportFileName(const RunResult& result, const QString& date) {
  // A preview is named without a run number, as in "quellat-preview-2026-12-19.pdf".
  return (result.preview ? QString("quellat-preview-") : QString("quellat-run-%1-").arg(result.run)) + date +
         ".pdf";
}

std::unique_ptr<QTextDocument> RunReportDocument(const RunResult& result, const QString& printed) {
  const recalc::NumberForm form = LocaleNumberForm();
  const recalc::RunSummary& s = result.summary;
  QString html = "<html><body>";
  html += "<h2>Quellat: balance forward recalculation</h2>";
  const std::vector<std::string> lines = WholeResultLines(result, form);
  // WholeResultLines gives at least two lines, so both of these exist. Any further ones follow the
  // totals, from index 2 on.
  html += "<p><b>" + Html(lines.front()) + "</b><br>" + Html(lines[1]) + "<br>Printed " +
          printed.toHtmlEscaped() + (result.preview ? ". A preview: <b>nothing was written</b>." : ".") +
          "</p>";

  html += "<h3>Totals</h3><table cellpadding=\"2\">";
  html += Row("Members selected", Html(recalc::CountText(s.membersSelected, form)));
  html += Row("Members processed", Html(recalc::CountText(s.membersProcessed, form)));
  if (!result.preview) html += Row("Members stored", Html(recalc::CountText(s.membersStored, form)));
  html += Row("Balances changed", Html(recalc::CountText(s.balancesChanged, form)));
  html += Row("Balance forward before", Html(recalc::AmountText(s.balfwdBefore, form)));
  html += Row("Balance forward after", Html(recalc::AmountText(s.balfwdAfter, form)));
  html += Row("BALFWD entries rewritten", Html(recalc::CountText(s.entriesRewritten, form)));
  html += Row("Warnings", Html(recalc::CountText(s.warnings, form)));
  html += Row("Members left for another program's change", Html(recalc::CountText(s.membersLeft, form)));
  html += "</table>";
  for (std::size_t i = 2; i < lines.size(); ++i) {
    QString paragraph = Html(lines[i]);
    // HTML treats a line feed as a space. The replacement comes after the escaping, which would
    // otherwise turn the break tags into visible text.
    paragraph.replace('\n', "<br>");
    html += "<p>" + paragraph + "</p>";
  }

  std::int64_t reported = 0;
  // Counted ahead of the table because the heading states the number, and because a table without
  // rows is left out. The row loop below applies the same test, so the heading and the rows agree.
  for (const recalc::MemberChanges& member : result.changes) reported += Reported(member) ? 1 : 0;
  html += "<h3>Members changed or with warnings: " + Html(recalc::CountText(reported, form)) + "</h3>";
  if (reported > 0) {
    // Qt repeats the rows of a table's head on each page that the table runs on to, so the
    // captions stay in view in a long report.
    html += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><thead><tr>";
    const auto columns = recalc::ReportColumns();
    for (const recalc::ReportColumn& column : columns)
      html += "<th>" + Html(std::string(column.caption)) + "</th>";
    html += "</tr></thead>";
    for (const recalc::MemberChanges& member : result.changes) {
      if (!Reported(member)) continue;
      html += "<tr>";
      for (const recalc::ReportColumn& column : columns)
        html += QString("<td align=\"%1\">")
                    .arg(column.alignment == recalc::ReportAlignment::Left ? "left" : "right") +
                Html(recalc::TableText(column, member, form)) + "</td>";
      html += "</tr>";
    }
    html += "</table>";
  }
  html += "</body></html>";
  auto document = std::make_unique<QTextDocument>();
  document->setHtml(html);
  return document;
}

bool WriteRunReportPdf(const RunResult& result, const QString& fileName) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(fileName);
  printer.setDocName(FromStd(ResultName(result)));
  RunReportDocument(result, Now())->print(&printer);
  const QFileInfo written(fileName);
  return written.exists() && written.size() > 0;
}

void PrintRunReport(QWidget* parent, const RunResult& result) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(FromStd(ResultName(result)));
  // The dialog works on this same printer object, so the operator's choices are already in it when
  // the document is printed. Cancelling returns before any document is built.
  QPrintDialog ask(&printer, parent);
  ask.setObjectName("printreport");
  if (ask.exec() != QDialog::Accepted) return;
  RunReportDocument(result, Now())->print(&printer);
}

void SaveRunReportPdf(QWidget* parent, const RunResult& result, const QString& folder) {
  QFileDialog ask(parent, "Save the report as PDF", folder, "PDF files (*.pdf)");
  ask.setObjectName("savepdffile");
  ask.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without an ending gets this one: "march" becomes "march.pdf".
  ask.setDefaultSuffix("pdf");
  ask.setOption(QFileDialog::DontUseNativeDialog);  // the same dialog on every platform
  ask.selectFile(RunReportFileName(result, QDate::currentDate().toString("yyyy-MM-dd")));
  if (ask.exec() != QDialog::Accepted || ask.selectedFiles().isEmpty()) return;
  const QString fileName = ask.selectedFiles().front();
  if (WriteRunReportPdf(result, fileName)) return;
  // The box is a temporary that lives to the end of the statement, so it outlasts exec() and is
  // destroyed once the operator has closed it.
  BuildMessageBox(
      parent, "The report could not be written to " + QDir::toNativeSeparators(fileName).toStdString() + ".",
      recalc::style::kCritical, std::nullopt)
      ->exec();
}

}  // namespace quellat::ui
