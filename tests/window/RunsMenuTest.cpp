// The Runs menu: a preview that writes nothing, the last run's changes as a sortable table
// and as CSV, the undo of the last run and the history, on small pairs of billing files.
#include <unistd.h>
#include <QAction>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "ledger/Journal.h"
#include "ledger/RunLock.h"
#include "ledger/sqlite/JournalFile.h"
#include "recalc/ChangeReportCsv.h"
#include "recalc/JournalMending.h"
#include "recalc/UndoRun.h"
#include "tests/support/LedgerFixture.h"
#include "tests/window/ModalDriver.h"
#include "tests/window/RunWaits.h"
#include "tests/window/WindowParts.h"
#include "ui/window/ChangesModel.h"
#include "ui/window/HistoryDialog.h"
#include "ui/window/MainWindow.h"
#include "ui/window/ProgressStrip.h"
#include "ui/window/StartFolder.h"
#include "ui/window/StatusBox.h"

namespace quellat::ui {
namespace {

using testing::ChangesColumn;
using testing::kAllAccountsEntryName;
using testing::LedgerFixture;
using testing::ModalDriver;
using testing::Part;
using testing::RunEnds;

// Members whose accounts and new balances forward sort one way as numbers and another as
// texts: 9, 10, 100 against "10", "100", "9". Each balance forward was 11 in ar.
struct SortMember {
  double account;
  const char* opening;
  const char* sale;
  const char* after;
};
constexpr SortMember kSortMembers[] = {{9, "4", "5", "9"}, {100, "50", "50", "100"}, {10, "5", "5", "10"}};
// The table shows amounts with their cents.
QString Cents(const char* amount) { return QString(amount) + ".00"; }

void AddSortMembers(LedgerFixture& fixture) {
  for (const SortMember& m : kSortMembers) {
    fixture.AddMember(m.account);
    fixture.AddEntries({{m.account, 20050400, "BALFWD", 0, m.opening},
                        {m.account, 20050410, "1001", 4000, m.sale},
                        {m.account, 20050500, "BALFWD", 0, "999"}});
  }
}

QByteArray FileBytes(const char* name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

QStringList FolderContents() { return QDir().entryList(QDir::NoDotAndDotDot | QDir::AllEntries); }

// An all-accounts run from April to June 2005 through the window's prompts, to its end;
// `more` answers what follows the prompts. False, with the dialogs' titles, when it did
// not go as expected or the status box does not end with `status`.
bool RunAllAccounts(MainWindow& window, std::deque<ModalDriver::Step> more = {},
                    const QString& status = "Done.") {
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  std::deque<ModalDriver::Step> steps = {testing::TypeAndEnter("20050400"),
                                         testing::TypeAndClick("20050630", "OK")};
  for (ModalDriver::Step& step : more) steps.push_back(std::move(step));
  ModalDriver driver(steps);
  Part<QPushButton>(window, kGoButtonName).click();
  const bool ended = RunEnds(window);
  if (!ended || !driver.AllStepsTaken() || driver.unexpected != 0) {
    qWarning("the run went otherwise: %s", qPrintable(driver.titles.join(", ")));
    return false;
  }
  const QString shown = Part<StatusBox>(window, kStatusBoxName).text();
  if (shown != status) qWarning("the status box says %s", qPrintable(shown));
  return shown == status;
}

// A column of the table as it shows now, top to bottom.
QStringList Column(const QTableView& table, int column) {
  QStringList cells;
  for (int row = 0; row < table.model()->rowCount(); ++row)
    cells << table.model()->index(row, column).data().toString();
  return cells;
}

// Opens "Changes of the last run..." and hands its dialog to `look`, then closes it.
// False when no such dialog opened.
bool LookAtChanges(MainWindow& window, std::function<void(QDialog&, QTableView&)> look) {
  bool looked = false;
  ModalDriver driver({[&](QWidget& dialog) {
    auto* changes = qobject_cast<QDialog*>(&dialog);
    auto* table = dialog.findChild<QTableView*>("changestable");
    QVERIFY2(changes && table, qPrintable(dialog.windowTitle()));
    look(*changes, *table);
    looked = true;
    changes->reject();
  }});
  Part<QAction>(window, "lastchanges").trigger();
  return looked && driver.unexpected == 0;
}

// The rows of the history's table, top to bottom, each its cells joined by " | "; or
// what it says when there are none.
QStringList TableRows(const QTableWidget& table) {
  QStringList rows;
  for (int row = 0; row < table.rowCount(); ++row) {
    QStringList cells;
    for (int column = 0; column < table.columnCount(); ++column) cells << table.item(row, column)->text();
    rows << cells.join(" | ");
  }
  return rows;
}

// Opens Run history and hands its dialog to `look`, then closes it (unless `look` did);
// `after` answers the dialogs that follow it. The rows it showed, or what opened instead.
QStringList HistoryShown(MainWindow& window, std::function<void(HistoryDialog&, QTableWidget&)> look = {},
                         std::deque<ModalDriver::Step> after = {}) {
  QStringList shown = {"no dialog opened"};
  std::deque<ModalDriver::Step> steps = {[&](QWidget& dialog) {
    auto* history = qobject_cast<HistoryDialog*>(&dialog);
    auto* table = dialog.findChild<QTableWidget*>("historytable");
    if (!history || !table) {
      shown = {"opened: " + dialog.windowTitle()};
      qobject_cast<QDialog*>(&dialog)->reject();
      return;
    }
    QCOMPARE(dialog.windowTitle(), "Run history");
    QStringList headings;
    for (int column = 0; column < table->columnCount(); ++column)
      headings << table->horizontalHeaderItem(column)->text();
    QCOMPARE(headings,
             (QStringList{"Run", "When", "Who", "Kind", "Dates", "Members", "Outcome", "Undone by"}));
    shown = TableRows(*table);
    if (auto* absence = dialog.findChild<QLabel*>("historyabsence")) shown = {absence->text()};
    if (look) look(*history, *table);
    if (history->isVisible()) history->reject();
  }};
  for (ModalDriver::Step& step : after) steps.push_back(std::move(step));
  ModalDriver driver(std::move(steps));
  Part<QAction>(window, "history").trigger();
  if (!QTest::qWaitFor([&] { return driver.AllStepsTaken(); }, 10000) || driver.unexpected != 0)
    shown << "dialogs went otherwise: " + driver.titles.join(", ");
  return shown;
}

}  // namespace

class RunsMenuTest : public QObject {
  Q_OBJECT

 private slots:
  void previewOnlyWritesNothing();
  void changesTableListsWhatTheRunDid();
  void undoTakesTheLastRunBack();
  void historyShowsTheRunsAndStaysUsableDuringARun();
  void anotherQuellatRunningRefusesRunAndUndo();
  void anOlderRunIsOpenedUndoneAndRedoneAfterARestart();
  void theResultPrintsAsADatedPdf();
  void aFolderIsChosenAndRemembered();
};

void RunsMenuTest::previewOnlyWritesNothing() {
  for (bool wal : {true, false}) {
    testing::Schema schema;
    schema.wal = wal;
    LedgerFixture fixture(schema);
    AddSortMembers(fixture);
    const QByteArray master = FileBytes("master2.mdb");
    const QByteArray daily = FileBytes("daily.mdb");
    const QStringList contents = FolderContents();

    MainWindow window;
    QVERIFY(window.OpenMainWindow());
    Part<QAction>(window, "previewonly").setChecked(true);
    QVERIFY(RunAllAccounts(window));

    const char* mode = wal ? "WAL" : "rollback";
    QVERIFY2(FileBytes("master2.mdb") == master, mode);
    QVERIFY2(FileBytes("daily.mdb") == daily, mode);
    QCOMPARE(FolderContents(), contents);  // no journal, nothing left beside the files
    QVERIFY(!QFile::exists(QString::fromStdString(std::string(ledger::kJournalFile))));
    // The strip says it was a preview, in short and whole.
    const auto& strip = Part<ProgressStrip>(window, "progressstrip");
    QCOMPARE(strip.text(), "Preview: 3 of 3 would change");
    QVERIFY2(strip.toolTip().startsWith("Preview, nothing written: 3 members processed, 3 balances changed, "
                                        "balance forward 33.00 before and 119.00 after"),
             qPrintable(strip.toolTip()));
    // What the preview worked out is listed as a run's changes would be.
    QVERIFY(LookAtChanges(window, [](QDialog& dialog, QTableView& table) {
      QCOMPARE(dialog.windowTitle(), "Changes of the last preview");
      QCOMPARE(Column(table, ChangesColumn("balfwd_after")), (QStringList{"9.00", "100.00", "10.00"}));
    }));
  }
}

void RunsMenuTest::changesTableListsWhatTheRunDid() {
  LedgerFixture fixture;
  AddSortMembers(fixture);
  MainWindow window;
  QVERIFY(window.OpenMainWindow());

  // Before any run there is nothing to list.
  QString told;
  {
    ModalDriver driver({testing::LookAtMessage([&](QMessageBox& box) { told = box.text(); })});
    Part<QAction>(window, "lastchanges").trigger();
    QVERIFY(driver.AllStepsTaken() && driver.unexpected == 0);
  }
  QVERIFY2(told.startsWith("There was no run or preview in this session yet"), qPrintable(told));

  QVERIFY(RunAllAccounts(window));
  const QString csv = QDir::current().filePath("changes.csv");
  QStringList expectedLines = {
      "account,balfwd_before,balfwd_after,difference,entries,balfwd_rewritten,balfwd_changed,warnings"};
  QVERIFY(LookAtChanges(window, [&](QDialog& dialog, QTableView& table) {
    QCOMPARE(dialog.windowTitle(), "Changes of run 1");
    // In processing order first: the rows are what the run did to the files.
    QStringList accounts, afters;
    for (const SortMember& m : kSortMembers) {
      accounts << QString::number(m.account);
      afters << Cents(m.after);
      QVERIFY(QString::fromStdString(fixture.Picture(m.account))
                  .endsWith(QString(" || ar %1 0 %1 0 0 0 0").arg(m.after)));
    }
    QCOMPARE(Column(table, ChangesColumn("account")), accounts);
    QCOMPARE(Column(table, ChangesColumn("balfwd_before")), (QStringList{"11.00", "11.00", "11.00"}));
    QCOMPARE(Column(table, ChangesColumn("balfwd_after")), afters);
    QCOMPARE(Column(table, ChangesColumn("difference")), (QStringList{"-2.00", "89.00", "-1.00"}));

    // Numbers sort as numbers, both ways.
    struct SortCase {
      int column;
      Qt::SortOrder order;
      QStringList accounts;
    };
    for (const SortCase& c :
         {SortCase{ChangesColumn("account"), Qt::AscendingOrder, {"9", "10", "100"}},
          SortCase{ChangesColumn("balfwd_after"), Qt::DescendingOrder, {"100", "10", "9"}},
          SortCase{ChangesColumn("difference"), Qt::AscendingOrder, {"9", "10", "100"}}}) {
      table.sortByColumn(c.column, c.order);
      QCOMPARE(Column(table, ChangesColumn("account")), c.accounts);
    }

    // Saved in processing order, whatever the table's order.
    auto* model = dynamic_cast<const ChangesModel*>(
        qobject_cast<const QSortFilterProxyModel*>(table.model())->sourceModel());
    QVERIFY(model);
    for (const recalc::MemberChanges& member : model->Members())
      expectedLines << QString::fromStdString(recalc::MemberReportLine(member));
    ModalDriver saving({[&](QWidget& fileDialog) {
      auto* ask = qobject_cast<QFileDialog*>(&fileDialog);
      QVERIFY(ask);
      ask->selectFile(csv);
      static_cast<QDialog*>(ask)->accept();  // as its Save button does
    }});
    dialog.findChild<QPushButton*>("savecsv")->click();
    QVERIFY(saving.AllStepsTaken() && saving.unexpected == 0);
  }));

  QFile saved(csv);
  QVERIFY(saved.open(QIODevice::ReadOnly | QIODevice::Text));
  const QStringList lines = QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts);
  QCOMPARE(lines, expectedLines);
  QCOMPARE(lines.size(), 4);
  QCOMPARE(lines[1].section(',', 0, 3), "9,11,9,-2");  // account, before, after, difference
  QCOMPARE(lines[2].section(',', 0, 3), "100,11,100,89");
}

void RunsMenuTest::undoTakesTheLastRunBack() {
  struct Case {
    const char* name;
    QMessageBox::StandardButton answer;
    const char* changeAfterRun;  // another program's change to daily.mdb, if any
    QString told;
  };
  const std::vector<Case> cases = {
      {"Yes", QMessageBox::Yes, nullptr,
       "Run 1 is taken back by run 2: 6 rows returned to their old values."},
      {"Yes after another program's change", QMessageBox::Yes,
       "update armonthly set archittotal = 777 where armemberacctnum = 9 and architdate = 20050500",
       "Run 1 is taken back by run 2: 6 rows returned to their old values.\n\n"
       "1 field was changed by another program since the run and is left as it is:\n"
       "daily.mdb armonthly 9 20050500 BALFWD: archittotal holds 777, the run wrote 9"},
      {"No", QMessageBox::No, nullptr, ""},
  };
  for (const Case& c : cases) {
    LedgerFixture fixture;
    AddSortMembers(fixture);
    const std::string master = fixture.Dump("master2.mdb");
    const std::string daily = fixture.Dump("daily.mdb");
    MainWindow window;
    QVERIFY(window.OpenMainWindow());
    QVERIFY(RunAllAccounts(window));
    if (c.changeAfterRun) fixture.Exec("daily.mdb", c.changeAfterRun);
    const std::string masterRun = fixture.Dump("master2.mdb");
    const std::string dailyRun = fixture.Dump("daily.mdb");

    QString asked, told;
    {
      std::deque<ModalDriver::Step> steps = {[&](QWidget& dialog) {
        asked = qobject_cast<QMessageBox*>(&dialog)->text();
        testing::Press(c.answer)(dialog);
      }};
      if (c.answer == QMessageBox::Yes)
        steps.push_back(testing::LookAtMessage([&](QMessageBox& box) { told = box.text(); }));
      ModalDriver driver(steps);
      Part<QAction>(window, "undolast").trigger();
      QVERIFY(RunEnds(window));
      QTRY_VERIFY2(driver.AllStepsTaken(), c.name);
      QCOMPARE(driver.unexpected, 0);
    }

    QVERIFY2(
        asked.startsWith("Undo run 1?\n\nRun 1 recalculated all accounts from 2005-04 b/f to 2005-06-30.\n"),
        qPrintable(asked));
    QVERIFY2(QRegularExpression("\nIt was started \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d by .+ on .+ and "
                                "finished with 3 members stored\\.\n")
                 .match(asked)
                 .hasMatch(),
             qPrintable(asked));
    QCOMPARE(told, c.told);
    if (c.answer == QMessageBox::No) {
      QCOMPARE(fixture.Dump("master2.mdb"), masterRun);
      QCOMPARE(fixture.Dump("daily.mdb"), dailyRun);
      continue;
    }
    QCOMPARE(fixture.Dump("master2.mdb"), master);
    if (!c.changeAfterRun) QCOMPARE(fixture.Dump("daily.mdb"), daily);
    QCOMPARE(QString::fromStdString(fixture.Picture(9)),
             c.changeAfterRun
                 ? "20050400 BALFWD 4 | 20050410 1001 5 | 20050500 BALFWD 777* || ar 11 12 13 14 15 16 17"
                 : "20050400 BALFWD 4 | 20050410 1001 5 | 20050500 BALFWD 999 || ar 11 12 13 14 15 16 17");
    QVERIFY2(Part<ProgressStrip>(window, "progressstrip").text().startsWith("Run 1 taken back"),
             qPrintable(Part<ProgressStrip>(window, "progressstrip").text()));

    // The run is taken back: what Undo offers next is the undo itself, which would do the run again.
    QString second;
    ModalDriver again({[&](QWidget& dialog) {
      second = qobject_cast<QMessageBox*>(&dialog)->text();
      testing::Press(QMessageBox::No)(dialog);
    }});
    Part<QAction>(window, "undolast").trigger();
    QTRY_VERIFY(again.AllStepsTaken());
    QCOMPARE(again.unexpected, 0);
    QVERIFY2(second.startsWith("Undo run 2?\n\nRun 2 took back run 1."), qPrintable(second));
    QCOMPARE(fixture.Dump("master2.mdb"), master);
  }
}

void RunsMenuTest::historyShowsTheRunsAndStaysUsableDuringARun() {
  LedgerFixture fixture;
  AddSortMembers(fixture);
  testing::RunGate gate(1);
  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  QCOMPARE(HistoryShown(window),
           QStringList{"No runs in the journal: there is no quellat-journal.db in this folder."});

  QVERIFY(RunAllAccounts(window));
  {
    ModalDriver driver({testing::Press(QMessageBox::Yes), testing::LookAtMessage([](QMessageBox&) {})});
    Part<QAction>(window, "undolast").trigger();
    QVERIFY(RunEnds(window));
    QTRY_VERIFY(driver.AllStepsTaken());
  }
  // Newest first, each run in words: dates as dates, the undo named by the run it took back.
  const QStringList history = HistoryShown(window);
  QCOMPARE(history.size(), 2);
  const QString when = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\| .+@.+";
  QVERIFY2(QRegularExpression("^2 \\| " + when + " \\| undo of run 1 \\|  \\| 3 \\| done \\| $")
               .match(history[0])
               .hasMatch(),
           qPrintable(history[0]));
  QVERIFY2(QRegularExpression("^1 \\| " + when +
                              " \\| all accounts \\| 2005-04 b/f to 2005-06-30 \\| 3 \\| done \\| run 2$")
               .match(history[1])
               .hasMatch(),
           qPrintable(history[1]));

  // While a run is parked after its first member, the history opens and shows it going on.
  window.SetRunOptions(testing::RunOptionsParkingAt(gate));
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  {
    ModalDriver answers({testing::TypeAndEnter("20050400"), testing::TypeAndClick("20050630", "OK")});
    Part<QPushButton>(window, kGoButtonName).click();
    QTRY_VERIFY(gate.Reached());
  }
  QVERIFY(Part<QAction>(window, "history").isEnabled());
  QVERIFY(!Part<QAction>(window, "undolast").isEnabled());
  bool takingBackOff = false;
  const QStringList during = HistoryShown(window, [&](HistoryDialog& dialog, QTableWidget& table) {
    // Nothing is taken back while a run goes on, whichever run is chosen.
    takingBackOff = true;
    for (int row = 0; row < table.rowCount(); ++row) {
      table.selectRow(row);
      takingBackOff = takingBackOff && !dialog.findChild<QPushButton*>("historyundo")->isEnabled() &&
                      !dialog.findChild<QPushButton*>("historyredo")->isEnabled();
    }
  });
  gate.Open();
  QVERIFY(RunEnds(window));
  QVERIFY(takingBackOff);
  // Parked once its first batch is on both files: that batch's mark goes with the next
  // batch's record, so the journal counts no member yet.
  QVERIFY2(
      QRegularExpression("^3 \\| .* \\| all accounts \\| 2005-04 b/f to 2005-06-30 \\| 0 \\| running \\| $")
          .match(during.value(0))
          .hasMatch(),
      qPrintable(during.join("\n")));
}

void RunsMenuTest::anotherQuellatRunningRefusesRunAndUndo() {
  LedgerFixture fixture;
  AddSortMembers(fixture);
  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  QVERIFY(RunAllAccounts(window));
  const std::string master = fixture.Dump("master2.mdb");
  const std::string daily = fixture.Dump("daily.mdb");
  // A run of another Quellat goes on: it holds the run lock (a lock of its own open file,
  // which this process's next take does not share) and its record says it runs.
  const std::unique_ptr<ledger::RunLock> held = ledger::TryLockFile(std::string(ledger::kRunLockFile), {});
  QVERIFY(held);
  const std::int64_t liveRun = ledger::OpenJournalFile()->BeginRun(recalc::NewRunRecord("all"));
  auto& strip = Part<ProgressStrip>(window, "progressstrip");

  QString told;
  QVERIFY(RunAllAccounts(window, {testing::LookAtMessage([&](QMessageBox& box) { told = box.text(); })},
                         "Click GO"));  // the run never began
  QVERIFY2(told.startsWith(QString("Another Quellat run is going on in this folder (run %1,").arg(liveRun)),
           qPrintable(told));
  QCOMPARE(strip.text(), "Nothing was done: another Quellat runs in this folder.");
  // The changes shown are still those of the run that was made.
  QVERIFY(LookAtChanges(window, [](QDialog& dialog, QTableView& table) {
    QCOMPARE(dialog.windowTitle(), "Changes of run 1");
    QCOMPARE(table.model()->rowCount(), 3);
  }));

  {
    ModalDriver driver({testing::Press(QMessageBox::Yes), testing::LookAtMessage([&](QMessageBox& box) {
                          told = box.text();
                          QCOMPARE(box.icon(), QMessageBox::Critical);
                        })});
    Part<QAction>(window, "undolast").trigger();
    QVERIFY(RunEnds(window));
    QTRY_VERIFY(driver.AllStepsTaken());
    QCOMPARE(driver.unexpected, 0);
  }
  QCOMPARE(told, QString("Run %1 of another Quellat is going on in this folder; undo once it has finished.")
                     .arg(liveRun));
  QCOMPARE(strip.text(), "Nothing was taken back.");
  QCOMPARE(fixture.Dump("master2.mdb"), master);
  QCOMPARE(fixture.Dump("daily.mdb"), daily);
}

// A window started after the run knows it from the journal: its changes as the same table
// and CSV, its undo and the redo of that undo, chosen in the history.
void RunsMenuTest::anOlderRunIsOpenedUndoneAndRedoneAfterARestart() {
  LedgerFixture fixture;
  AddSortMembers(fixture);
  const std::string untouched = fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb");
  QStringList reported;
  {
    MainWindow first;
    QVERIFY(first.OpenMainWindow());
    QVERIFY(RunAllAccounts(first));
    QVERIFY(LookAtChanges(first, [&](QDialog&, QTableView& table) {
      for (int column = 0; column < table.model()->columnCount(); ++column)
        reported << Column(table, column).join(",");
    }));
  }
  const std::string recalculated = fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb");

  MainWindow window;  // the program started again
  QVERIFY(window.OpenMainWindow());
  QVERIFY(LookAtChanges(window, [&](QDialog& dialog, QTableView& table) {
    QCOMPARE(dialog.windowTitle(), "Changes of run 1");
    QStringList listed;
    for (int column = 0; column < table.model()->columnCount(); ++column)
      listed << Column(table, column).join(",");
    QCOMPARE(listed, reported);
  }));

  // Chosen in the history: its changes over the table, then its undo.
  auto undoFromHistory = [&](int row, const char* button, const QString& question) -> QString {
    QString asked, told;
    QStringList changesTitles;
    const QStringList shown =
        HistoryShown(window,
                     [&](HistoryDialog& dialog, QTableWidget& table) {
                       table.selectRow(row);
                       ModalDriver changes({[&](QWidget& shown) {
                         changesTitles << shown.windowTitle();
                         qobject_cast<QDialog*>(&shown)->reject();
                       }});
                       dialog.findChild<QPushButton*>("historychanges")->click();
                       QVERIFY(changes.AllStepsTaken() && changes.unexpected == 0);
                       QPushButton* take = dialog.findChild<QPushButton*>(button);
                       QVERIFY(take->isEnabled());
                       take->click();
                     },
                     {[&](QWidget& box) {
                        asked = qobject_cast<QMessageBox*>(&box)->text();
                        testing::Press(QMessageBox::Yes)(box);
                      },
                      testing::LookAtMessage([&](QMessageBox& box) { told = box.text(); })});
    if (!RunEnds(window)) return "the undo did not end";
    if (shown.last().startsWith("dialogs went otherwise")) return shown.last();
    if (!asked.startsWith(question)) return "asked: " + asked;
    return changesTitles.join(",") + " " + told;
  };
  QCOMPARE(undoFromHistory(0, "historyundo", "Undo run 1?\n"),
           "Changes of run 1 Run 1 is taken back by run 2: 6 rows returned to their old values.");
  QCOMPARE(fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb"), untouched);
  // The redo is the undo of the undo, newest on top.
  QCOMPARE(undoFromHistory(0, "historyredo",
                           "Redo run 1?\n\nRun 2 took back run 1, which recalculated all accounts"),
           "Changes of run 2 Run 2 is taken back by run 3: 6 rows returned to their old values.");
  QCOMPARE(fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb"), recalculated);
}

// A click on the strip opens the run's whole result, which prints, and saves as a PDF
// that says which run it was, when it was printed, its totals and the members it changed.
void RunsMenuTest::theResultPrintsAsADatedPdf() {
  const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
  if (pdftotext.isEmpty()) QSKIP("pdftotext (poppler-utils, scripts/install-packages) reads the PDF's text");
  LedgerFixture fixture;
  AddSortMembers(fixture);
  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  QVERIFY(RunAllAccounts(window));
  const QString pdf = QDir::current().filePath("report.pdf");
  QString suggested;
  {
    ModalDriver driver({[&](QWidget& dialog) {
      QCOMPARE(dialog.objectName(), "runresult");
      QCOMPARE(dialog.windowTitle(), "Result of run 1");
      QVERIFY(dialog.findChild<QPushButton*>("resultprint"));
      // The file dialog opens within this step: a driver of its own answers it.
      ModalDriver saving({[&](QWidget& fileDialog) {
        auto* ask = qobject_cast<QFileDialog*>(&fileDialog);
        QVERIFY(ask);
        suggested = ask->selectedFiles().value(0);
        ask->selectFile(pdf);
        static_cast<QDialog*>(ask)->accept();
      }});
      dialog.findChild<QPushButton*>("resultpdf")->click();
      QVERIFY(saving.AllStepsTaken() && saving.unexpected == 0);
      qobject_cast<QDialog*>(&dialog)->reject();
    }});
    QTimer::singleShot(0, &window, [&window] {
      QTest::mouseClick(&Part<ProgressStrip>(window, "progressstrip"), Qt::LeftButton);
    });
    QTRY_VERIFY(driver.AllStepsTaken());
    QCOMPARE(driver.unexpected, 0);
  }
  QVERIFY2(suggested.endsWith("/quellat-run-1-" + QDate::currentDate().toString("yyyy-MM-dd") + ".pdf"),
           qPrintable(suggested));
  QProcess reader;
  reader.start(pdftotext, {"-layout", pdf, "-"});
  QVERIFY(reader.waitForFinished(20000));
  const QString text = QString::fromUtf8(reader.readAllStandardOutput()).simplified();
  for (const QString& piece :
       {QString("Quellat: balance forward recalculation"),
        QString("Run 1 recalculated all accounts from 2005-04 b/f to 2005-06-30."),
        "Printed " + QDate::currentDate().toString("yyyy-MM-dd"), QString("Balances changed 3"),
        QString("Balance forward before 33.00"), QString("Balance forward after 119.00"),
        QString("Members changed or with warnings: 3"), QString("9 11.00 9.00 -2.00"),
        QString("100 11.00 100.00 89.00")})
    QVERIFY2(text.contains(piece), qPrintable(piece + " is not in: " + text));
}

// Runs > Choose folder... moves the window to another folder's billing files and
// remembers it; a folder in monthly processing is refused and the window stays.
void RunsMenuTest::aFolderIsChosenAndRemembered() {
  LedgerFixture fixture;
  AddSortMembers(fixture);
  const QString here = QDir::currentPath();
  QVERIFY(QDir().mkdir("other"));
  for (const char* file : {"master2.mdb", "daily.mdb"}) QVERIFY(QFile::copy(file, QString("other/") + file));
  QVERIFY(QDir().mkdir("closing"));
  for (const char* file : {"closing/master2.mdb", "closing/daily.mdb", "closing/mstr2bak.mdb"}) {
    QFile made(file);
    QVERIFY(made.open(QIODevice::WriteOnly));
  }
  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  QCOMPARE(RememberedFolder(), here);
  QVERIFY(RunAllAccounts(window));

  {
    ModalDriver driver({[&](QWidget& dialog) {
      auto* ask = qobject_cast<QFileDialog*>(&dialog);
      QVERIFY(ask);
      QCOMPARE(ask->fileMode(), QFileDialog::Directory);
      ask->setDirectory(here);
      ask->selectFile("other");
      static_cast<QDialog*>(ask)->accept();
    }});
    Part<QAction>(window, "choosefolder").trigger();
    QVERIFY(driver.AllStepsTaken() && driver.unexpected == 0);
  }
  const QString other = QDir::toNativeSeparators(here + "/other");
  QCOMPARE(window.Folder(), other);
  QCOMPARE(QDir::currentPath(), here + "/other");
  QCOMPARE(Part<QAction>(window, "folder").text(), "Folder: " + other);
  QCOMPARE(window.centralWidget()->toolTip(), "Folder: " + other);
  QCOMPARE(RememberedFolder(), here + "/other");
  QVERIFY(!window.LastResult());  // the last run was of the other folder's files
  // The other folder's own files are what a run there works on.
  QVERIFY(RunAllAccounts(window));
  QCOMPARE(window.LastResult()->run, 1);  // a journal of its own
  QVERIFY(QFile::exists(here + "/other/quellat-journal.db"));

  QString told;
  {
    ModalDriver driver({testing::LookAtMessage([&](QMessageBox& box) { told = box.text(); })});
    QVERIFY(!window.EnterFolder(here + "/closing"));
    QVERIFY(driver.AllStepsTaken() && driver.unexpected == 0);
  }
  QVERIFY2(told.startsWith("mstr2bak.mdb is in " + QDir::toNativeSeparators(here + "/closing")),
           qPrintable(told));
  QCOMPARE(window.Folder(), other);
  QCOMPARE(RememberedFolder(), here + "/other");
  QVERIFY(QDir::setCurrent(here));
}

}  // namespace quellat::ui

QTEST_MAIN(quellat::ui::RunsMenuTest)
#include "RunsMenuTest.moc"
