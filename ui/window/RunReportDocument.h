#pragma once

#include <QString>
#include <memory>

#include "ui/window/RunResult.h"

class QTextDocument;
class QWidget;

namespace quellat::ui {

// The printed report of a run: what it was and when, the date it was printed, its
// totals, what it noticed, and every member it changed or met odd data in, in the order
// the run took them. Laid out as a text document that QPrinter pages, numbers and prints
// or writes as PDF.
std::unique_ptr<QTextDocument> RunReportDocument(const RunResult& result, const QString& printed);

// Writes the report as a PDF file. False when the file could not be written.
bool WriteRunReportPdf(const RunResult& result, const QString& fileName);

// The window's commands: the print dialog, then the printer; a file dialog, then the PDF.
// A file that cannot be written is told in a message.
void PrintRunReport(QWidget* parent, const RunResult& result);
void SaveRunReportPdf(QWidget* parent, const RunResult& result, const QString& folder);

// The name a saved report is offered under: "quellat-run-7-2026-12-19.pdf".
QString RunReportFileName(const RunResult& result, const QString& date);

}  // namespace quellat::ui
