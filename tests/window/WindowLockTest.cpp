// The window holds no write lock while a dialog waits for the operator: another program
// writes both billing files while About is open in the middle of a run, and while the
// single-account run asks whether to zero an account.
#include <sqlite3.h>

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "tests/support/LedgerFixture.h"
#include "tests/window/ModalDriver.h"
#include "tests/window/WindowParts.h"
#include "ui/window/MainWindow.h"
#include "ui/window/StatusBox.h"

namespace quellat::ui {
namespace {

using testing::LedgerFixture;
using testing::kStaleMemberRecalculated;
using testing::ModalDriver;
using testing::Part;

// Another program takes the write lock of both files, waiting at most 100 ms for it, and
// commits. Empty when it could; else what failed.
QString WriteBothFiles() {
  sqlite3* master = nullptr;
  sqlite3* daily = nullptr;
  sqlite3_open("master2.mdb", &master);
  sqlite3_open("daily.mdb", &daily);
  QString failure;
  for (const char* sql : {"begin immediate", "commit"}) {
    for (sqlite3* db : {daily, master}) {
      if (failure.isEmpty()) {
        sqlite3_busy_timeout(db, 100);
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
          failure = QString("%1 on %2: %3").arg(sql, sqlite3_db_filename(db, "main"), sqlite3_errmsg(db));
      }
    }
  }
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
};

void WindowLockTest::aboutOpenDuringARunLetsAnotherProgramWrite() {
  for (bool wal : {true, false}) {
    testing::Schema schema;
    schema.wal = wal;
    LedgerFixture fixture(schema);
    for (int account = 1; account <= 5; ++account) fixture.AddStaleMember(account);

    MainWindow window(std::chrono::milliseconds(0));  // every yield handles what waits
    QVERIFY(window.OpenMainWindow());
    Part<QAction>(window, "recalcall").trigger();
    // Queued, About opens at the run's next yield: inside the run, between its writes.
    QObject::connect(&Part<StatusBox>(window, "helpwindow"), &StatusBox::textChanged, &window,
                     [&](const QString& text) {
                       if (text == "# 3")
                         QMetaObject::invokeMethod(&Part<QAction>(window, "about"), &QAction::trigger,
                                                   Qt::QueuedConnection);
                     });
    QString failure = "About did not open";
    bool runGoingOn = false;
    ModalDriver driver({testing::TypeAndEnter("20050400"), testing::TypeAndClick("20050630", "OK"),
                        testing::LookAtMessage([&](QMessageBox&) {
                          runGoingOn = !Part<QPushButton>(window, "Command1").isEnabled();
                          failure = WriteBothFiles();
                        })});

    Part<QPushButton>(window, "Command1").click();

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
    Part<QAction>(window, "recalcsingle").trigger();
    QString failure = "the question was not asked";
    ModalDriver driver({testing::TypeAndEnter("20050400"), testing::TypeAndClick("20050630", "OK"),
                        testing::TypeAndEnter("1234"), [&](QWidget& dialog) {
                          failure = WriteBothFiles();
                          testing::Press(QMessageBox::Yes)(dialog);
                        }});

    Part<QPushButton>(window, "Command1").click();

    QCOMPARE(driver.titles, (QStringList{"Select Starting Date", "Select Cutoff Date",
                                         "Select Account Number", "Info..."}));
    QCOMPARE(driver.unexpected, 0);
    QVERIFY2(failure.isEmpty(), qPrintable((wal ? "WAL: " : "rollback: ") + failure));
    QCOMPARE(fixture.Picture(1234), std::string("20050300 BALFWD 5 || ar 0 0 0 0 0 0 0"));
  }
}

}  // namespace quellat::ui

QTEST_MAIN(quellat::ui::WindowLockTest)
#include "WindowLockTest.moc"
