// The window holds no write lock while a dialog waits for the operator: another program
// writes both billing files while About is open in the middle of a run, and while the
// single-account run asks whether to zero an account, and while the undo asks whether to
// take a run back. A run that waits for another
// program's lock says so in the progress strip.
#include <sqlite3.h>

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "tests/support/LedgerFixture.h"
#include "tests/window/ModalDriver.h"
#include "tests/window/RunWaits.h"
#include "tests/window/WindowParts.h"
#include "ui/window/MainWindow.h"
#include "ui/window/ProgressStrip.h"
#include "ui/window/StatusBox.h"

namespace quellat::ui {
namespace {

using testing::kAllAccountsEntryName;
using testing::kSingleAccountEntryName;
using testing::kStaleMemberRecalculated;
using testing::LedgerFixture;
using testing::ModalDriver;
using testing::Part;
using testing::RunEnds;
using testing::RunGate;

// Another program takes the write lock of both files, waiting at most 100 ms for it, and
// commits. Empty when it could; else what failed.
QString WriteBothFiles() {
  // Both names are relative, so they open whatever files lie in the current directory. The
  // pointers start as null because the loops below use them without looking at the result of
  // sqlite3_open.
  sqlite3* master = nullptr;
  sqlite3* daily = nullptr;
  sqlite3_open("master2.mdb", &master);
  sqlite3_open("daily.mdb", &daily);
  QString failure;
  // The outer loop runs over the statements, so the order is begin daily, begin master, commit
  // daily, commit master: both write locks are held together before either is given up. After the
  // first failure the remaining steps are skipped, and that first message is the one returned.
  for (const char* sql : {"begin immediate", "commit"}) {
    for (sqlite3* db : {daily, master}) {
      if (failure.isEmpty()) {
        sqlite3_busy_timeout(db, 100);
        // "begin immediate" asks for the write lock at once. A plain "begin" would put it off
        // until the first write, and as nothing is written here, it would succeed even against a
        // locked file.
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
          failure = QString("%1 on %2: %3").arg(sql, sqlite3_db_filename(db, "main"), sqlite3_errmsg(db));
      }
    }
  }
  // If master fails to lock, daily's transaction is still open here; closing the connection rolls
  // it back and frees the lock.
  sqlite3_close(master);
  sqlite3_close(daily);
  return failure;
}

}  // namespace

class WindowLockTest : public QObject {
  Q_OBJECT

 private slots:
  void aboutOpenDuringARunLetsAnotherProgramWrite();
  void askingWhetherToZeroLetsAnotherProgramWrite();
  void askingWhetherToUndoLetsAnotherProgramWrite();
  void aRunWaitingForALockSaysSo();
};

void WindowLockTest::aboutOpenDuringARunLetsAnotherProgramWrite() {
  // SQLite locks differently in WAL and rollback journal mode, so the whole scenario runs once in
  // each, with a new fixture and window per pass.
  for (bool wal : {true, false}) {
    testing::Schema schema;
    schema.wal = wal;
    LedgerFixture fixture(schema);
    for (int account = 1; account <= 5; ++account) fixture.AddStaleMember(account);

    // About opens while the run is parked after its first member; the run goes on at once,
    // and the other program writes beside it.
    RunGate gate(1);
    MainWindow window;
    window.SetRunOptions(testing::RunOptionsParkingAt(gate));
    QVERIFY(window.OpenMainWindow());
    Part<QAction>(window, kAllAccountsEntryName).trigger();
    // Starts as a failure, so a dialog step that never runs fails the test instead of passing it
    // unnoticed.
    QString failure = "About did not open";
    bool runGoingOn = false;
    ModalDriver driver({testing::TypeAndEnter("20050400"), testing::TypeAndClick("20050630", "OK"),
                        testing::LookAtMessage([&](QMessageBox&) {
                          // The Go button is disabled while a run is under way. It is read before
                          // the gate opens, when the parked run cannot have finished yet.
                          runGoingOn = !Part<QPushButton>(window, kGoButtonName).isEnabled();
                          gate.Open();
                          failure = WriteBothFiles();
                        })});

    Part<QPushButton>(window, kGoButtonName).click();
    QTRY_VERIFY(gate.Reached());
    // Queued, so this call returns at once and About opens from the event loop that QTRY_VERIFY
    // turns below. All steps must be taken before waiting for the run to end, as the last one
    // opens the gate.
    QMetaObject::invokeMethod(&Part<QAction>(window, kAboutCommandName), &QAction::trigger,
                              Qt::QueuedConnection);
    QTRY_VERIFY(driver.AllStepsTaken());
    QVERIFY(RunEnds(window));

    QCOMPARE(driver.titles, (QStringList{"Select Starting Date", "Select Cutoff Date", "QUELLAT6"}));
    QCOMPARE(driver.unexpected, 0);
    QVERIFY(runGoingOn);
    QVERIFY2(failure.isEmpty(), qPrintable((wal ? "WAL: " : "rollback: ") + failure));
    for (int account = 1; account <= 5; ++account)
      QCOMPARE(QString::fromStdString(fixture.Picture(account)), kStaleMemberRecalculated);
  }
}

void WindowLockTest::askingWhetherToZeroLetsAnotherProgramWrite() {
  for (bool wal : {true, false}) {
    testing::Schema schema;
    schema.wal = wal;
    LedgerFixture fixture(schema);
    fixture.AddMember(1234);
    fixture.AddEntries({{1234, 20050300, "BALFWD", 0, "5"}});  // before the starting date

    MainWindow window;
    QVERIFY(window.OpenMainWindow());
    Part<QAction>(window, kSingleAccountEntryName).trigger();
    QString failure = "the question was not asked";
    // The fourth step answers the question. It writes before pressing Yes, so the dialog is still
    // waiting while the other program takes its locks.
    ModalDriver driver({testing::TypeAndEnter("20050400"), testing::TypeAndClick("20050630", "OK"),
                        testing::TypeAndEnter("1234"), [&](QWidget& dialog) {
                          failure = WriteBothFiles();
                          testing::Press(QMessageBox::Yes)(dialog);
                        }});

    Part<QPushButton>(window, kGoButtonName).click();
    QVERIFY(RunEnds(window));

    QCOMPARE(driver.titles,
             (QStringList{"Select Starting Date", "Select Cutoff Date", "Select Account Number", "Info..."}));
    QCOMPARE(driver.unexpected, 0);
    QVERIFY2(failure.isEmpty(), qPrintable((wal ? "WAL: " : "rollback: ") + failure));
    // The balance entry of 20050300 is left in place, while the receivable figures are all zero
    // after the Yes.
    QCOMPARE(fixture.Picture(1234), std::string("20050300 BALFWD 5 || ar 0 0 0 0 0 0 0"));
  }
}

void WindowLockTest::askingWhetherToUndoLetsAnotherProgramWrite() {
  for (bool wal : {true, false}) {
    testing::Schema schema;
    schema.wal = wal;
    LedgerFixture fixture(schema);
    for (int account = 1; account <= 3; ++account) fixture.AddStaleMember(account);
    MainWindow window;
    QVERIFY(window.OpenMainWindow());
    Part<QAction>(window, kAllAccountsEntryName).trigger();
    {
      // The inner scope destroys this driver before the next one is built, so the two never watch
      // for dialogs at the same time.
      ModalDriver answers({testing::TypeAndEnter("20050400"), testing::TypeAndClick("20050630", "OK")});
      Part<QPushButton>(window, kGoButtonName).click();
      QVERIFY(RunEnds(window));
    }
    // Shows that the run did change the members; otherwise the untouched pictures at the end would
    // prove nothing about the undo.
    QCOMPARE(fixture.Picture(2), std::string(kStaleMemberRecalculated));

    QString failure = "the question was not asked";
    // Two dialogs are expected: the question, answered after the write, and then a message whose
    // text is not checked.
    ModalDriver driver({[&](QWidget& dialog) {
                          failure = WriteBothFiles();
                          testing::Press(QMessageBox::Yes)(dialog);
                        },
                        testing::LookAtMessage([](QMessageBox&) {})});
    Part<QAction>(window, "undolast").trigger();
    QVERIFY(RunEnds(window));
    QTRY_VERIFY(driver.AllStepsTaken());

    QCOMPARE(driver.unexpected, 0);
    QVERIFY2(failure.isEmpty(), qPrintable((wal ? "WAL: " : "rollback: ") + failure));
    for (int account = 1; account <= 3; ++account)
      QCOMPARE(fixture.Picture(account), std::string(testing::kStaleMemberUntouched));
  }
}

void WindowLockTest::aRunWaitingForALockSaysSo() {
  LedgerFixture fixture;
  for (int account = 1; account <= 3; ++account) fixture.AddStaleMember(account);
  // The run parks after the first of three members, so it still has writes to make when the lock
  // is taken.
  RunGate gate(1);
  MainWindow window;
  window.SetRunOptions(testing::RunOptionsParkingAt(gate));
  QVERIFY(window.OpenMainWindow());
  auto& strip = Part<ProgressStrip>(window, "progressstrip");
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  ModalDriver driver({testing::TypeAndEnter("20050400"), testing::TypeAndClick("20050630", "OK")});

  Part<QPushButton>(window, kGoButtonName).click();
  QTRY_VERIFY(gate.Reached());
  // Another program takes daily.mdb's write lock; the run's next write must wait for it.
  sqlite3* daily = nullptr;
  QCOMPARE(sqlite3_open("daily.mdb", &daily), SQLITE_OK);
  // This connection has no busy timeout, so the statement fails at once if the parked run holds
  // daily.mdb's write lock.
  QCOMPARE(sqlite3_exec(daily, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
  // Opened after the lock is held; the other way round, the run could finish without ever having
  // to wait.
  gate.Open();
  QTRY_COMPARE(strip.text(), QString("waiting for daily.mdb, locked by another program"));
  // The run is still waiting and has not given up. The commit below must come before RunEnds,
  // since it releases the lock the run needs.
  QVERIFY(window.RunInProgress());
  QCOMPARE(sqlite3_exec(daily, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(daily);
  QVERIFY(RunEnds(window));

  QCOMPARE(driver.unexpected, 0);
  QCOMPARE(strip.text(), "Done: 3 members, 3 changed");  // the wait is over
  for (int account = 1; account <= 3; ++account)
    QCOMPARE(QString::fromStdString(fixture.Picture(account)), kStaleMemberRecalculated);
}

}  // namespace quellat::ui

// Supplies main() with an application object and runs the private slots as tests. The moc include
// that follows is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(quellat::ui::WindowLockTest)
#include "WindowLockTest.moc"
