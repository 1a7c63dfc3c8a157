// The Runs menu: a preview that writes nothing, the last run's changes as a sortable table
// and as CSV, the undo of the last run and the history, on small pairs of billing files.
#include <unistd.h>
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>

#include "ledger/Journal.h"
#include "ledger/sqlite/JournalFile.h"
#include "recalc/ChangeReportCsv.h"
#include "recalc/JournalMending.h"
#include "recalc/UndoRun.h"
#include "tests/support/LedgerFixture.h"
#include "tests/window/ModalDriver.h"
#include "tests/window/RunWaits.h"
#include "tests/window/WindowParts.h"
#include "ui/dialogue/HistoryTable.h"
#include "ui/window/ChangesModel.h"
#include "ui/window/MainWindow.h"
#include "ui/window/ProgressStrip.h"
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

// The text the history dialog shows, or what opened instead.
QString HistoryShown(MainWindow& window) {
  QString shown = "no dialog opened";
  ModalDriver driver({[&](QWidget& dialog) {
    auto* text = dialog.findChild<QPlainTextEdit*>("historytext");
    if (!text) {
      shown = "opened: " + dialog.windowTitle();
    } else {
      QVERIFY(text->isReadOnly());
      // Fixed width: the columns of the table line up. Measured, since some monospaced
      // faces do not declare themselves so.
      const QFontMetrics metrics(text->font());
      QCOMPARE(metrics.horizontalAdvance("iiiii"), metrics.horizontalAdvance("WWWWW"));
      QCOMPARE(dialog.windowTitle(), "Run history");
      shown = text->toPlainText();
    }
    qobject_cast<QDialog*>(&dialog)->reject();
  }});
  Part<QAction>(window, "history").trigger();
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
    const QString summary = Part<ProgressStrip>(window, "progressstrip").text();
    QVERIFY2(summary.startsWith("Preview, nothing written: 3 members processed, 3 balances changed, "
                                "balance forward 33.00 before and 119.00 after"),
             qPrintable(summary));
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

    // The run is taken back: there is nothing left to undo.
    QString second;
    ModalDriver again({testing::LookAtMessage([&](QMessageBox& box) { second = box.text(); })});
    Part<QAction>(window, "undolast").trigger();
    QVERIFY(again.AllStepsTaken() && again.unexpected == 0);
    QVERIFY2(second.startsWith("There is no run to undo in the journal"), qPrintable(second));
  }
}

void RunsMenuTest::historyShowsTheRunsAndStaysUsableDuringARun() {
  LedgerFixture fixture;
  AddSortMembers(fixture);
  testing::RunGate gate(1);
  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  QCOMPARE(HistoryShown(window), "No runs in the journal: there is no quellat-journal.db in this folder.\n");

  QVERIFY(RunAllAccounts(window));
  {
    ModalDriver driver({testing::Press(QMessageBox::Yes), testing::LookAtMessage([](QMessageBox&) {})});
    Part<QAction>(window, "undolast").trigger();
    QVERIFY(RunEnds(window));
    QTRY_VERIFY(driver.AllStepsTaken());
  }
  const QString history = HistoryShown(window);
  QCOMPARE(history, QString::fromStdString(HistoryTableText(ledger::OpenJournalFile()->Runs())));
  const QStringList lines = history.split('\n', Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 3);
  QVERIFY2(QRegularExpression("^  1  .*  all accounts +2005-04 b/f to 2005-06-30 +3  done +run 2$")
               .match(lines[1])
               .hasMatch(),
           qPrintable(lines[1]));
  QVERIFY2(QRegularExpression("^  2  .*  undo of run 1 +3  done$").match(lines[2]).hasMatch(),
           qPrintable(lines[2]));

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
  const QString during = HistoryShown(window);
  gate.Open();
  QVERIFY(RunEnds(window));
  QVERIFY2(QRegularExpression("\n  3  .*  all accounts +2005-04 b/f to 2005-06-30 +1  running")
               .match(during)
               .hasMatch(),
           qPrintable(during));
}

void RunsMenuTest::anotherQuellatRunningRefusesRunAndUndo() {
  LedgerFixture fixture;
  AddSortMembers(fixture);
  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  QVERIFY(RunAllAccounts(window));
  const std::string master = fixture.Dump("master2.mdb");
  const std::string daily = fixture.Dump("daily.mdb");
  // A run of another Quellat on this machine goes on: the process that started this test.
  ledger::RunRecord live = recalc::NewRunRecord("all");
  live.pid = getppid();
  const std::int64_t liveRun = ledger::OpenJournalFile()->BeginRun(live);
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

}  // namespace quellat::ui

QTEST_MAIN(quellat::ui::RunsMenuTest)
#include "RunsMenuTest.moc"
