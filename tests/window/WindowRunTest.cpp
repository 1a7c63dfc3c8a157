// The Go command in the window: the real prompts, the run, a close request during the
// run and a failure of the store, on small pairs of billing files.
#include <QAction>
#include <QCloseEvent>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <filesystem>

#include "tests/support/LedgerFixture.h"
#include "tests/window/ModalDriver.h"
#include "tests/window/WindowParts.h"
#include "ui/window/MainWindow.h"
#include "ui/window/StatusBox.h"

namespace quellat::ui {
namespace {

using recalc::RunMode;
using testing::Entry;
using testing::LedgerFixture;
using testing::ModalDriver;
using testing::kRunEntries;
using testing::Part;

// A ledger from April to June 2005 whose balance forward entries become 120 and 130.
void AddWorkedMember(LedgerFixture& fixture, double account) {
  fixture.AddMember(account);
  fixture.AddEntries({{account, 20050400, "BALFWD", 0, "100"},
                      {account, 20050410, "1001", 4000, "50"},
                      {account, 20050420, "1002", 4000, "-30"},
                      {account, 20050500, "BALFWD", 0, "999"},
                      {account, 20050505, "1003", 4000, "10"},
                      {account, 20050600, "BALFWD", 0, "500"}});
}

const char* const kWorkedAfter =
    "20050400 BALFWD 100 | 20050410 1001 50 | 20050420 1002 -30 | 20050500 BALFWD 120* | "
    "20050505 1003 10 | 20050600 BALFWD 130* || ar 130 0 130 0 0 0 0";

// What the window shows while a run goes on: each status text, and whether Go and the
// four run entries could be used when it was written.
struct RunWatch {
  QStringList statuses;
  bool commandsOffDuringRun = true;
  bool visibleAtDone = false;

  explicit RunWatch(MainWindow& window) {
    QObject::connect(&Part<StatusBox>(window, "helpwindow"), &StatusBox::textChanged,
                     &window, [this, &window](const QString& text) {
                       statuses << text;
                       if (text == "Done.") visibleAtDone = window.isVisible();
                       bool anyOn = Part<QPushButton>(window, "Command1").isEnabled();
                       for (const char* name : kRunEntries)
                         anyOn = anyOn || Part<QAction>(window, name).isEnabled();
                       if (anyOn) commandsOffDuringRun = false;
                     });
  }
};

std::deque<ModalDriver::Step> AnswersFromAprilToJune() {
  return {testing::TypeAndEnter("20050400"), testing::TypeAndClick("20050630", "OK")};
}

void ExpectCommandsOn(const MainWindow& window) {
  QVERIFY(Part<QPushButton>(window, "Command1").isEnabled());
  for (const char* name : kRunEntries) QVERIFY(Part<QAction>(window, name).isEnabled());
}

}  // namespace

class WindowRunTest : public QObject {
  Q_OBJECT

 private slots:
  void wholeRunThroughThePrompts();
  void closeDuringARunStopsBetweenMembers();
  void storeFailureIsToldAndTheWindowStaysUsable();
  void failureMidMemberLeavesEveryMemberWhole();
};

void WindowRunTest::wholeRunThroughThePrompts() {
  LedgerFixture fixture;
  AddWorkedMember(fixture, 1234);
  fixture.AddMember(77);  // no entries: a batch run passes it by
  fixture.AddMember(1234.5);
  fixture.AddEntries({{1234.5, 20050400, "BALFWD", 0, "5"},
                      {1234.5, 20050410, "1001", 4000, "7"},
                      {1234.5, 20050700, "BALFWD", 0, "1"}});  // after the cutoff month

  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  Part<QAction>(window, "recalcall").trigger();
  RunWatch watch(window);
  ModalDriver driver(AnswersFromAprilToJune());

  QTest::keyClick(&window, Qt::Key_G, Qt::AltModifier);  // Go, by its access key
  QTRY_VERIFY(!watch.statuses.isEmpty() && watch.statuses.last() == "Done.");  // a key click lands later

  QCOMPARE(driver.titles, (QStringList{"Select Starting Date", "Select Cutoff Date"}));
  QCOMPARE(driver.unexpected, 0);
  QCOMPARE(watch.statuses, (QStringList{"# 1234", "# 77", "# 1234.5", "Done."}));
  QVERIFY(watch.commandsOffDuringRun);
  ExpectCommandsOn(window);
  QCOMPARE(window.focusWidget(), &Part<QPushButton>(window, "Command1"));
  QCOMPARE(window.State().runMode, RunMode::AllAccounts);
  QVERIFY(Part<QAction>(window, "recalcall").isChecked());
  QVERIFY(!window.State().store && !window.State().journal);
  QCOMPARE(fixture.Picture(1234), kWorkedAfter);
  QCOMPARE(fixture.Picture(77), " || ar 11 12 13 14 15 16 17");
  QCOMPARE(fixture.Picture(1234.5),
           "20050400 BALFWD 5 | 20050410 1001 7 | 20050700 BALFWD 1 || ar 12 0 12 0 0 0 0");
}

void WindowRunTest::closeDuringARunStopsBetweenMembers() {
  struct Case {
    const char* name;
    std::function<void(MainWindow&)> request;  // queued: it arrives at a yield of the run
  };
  const std::vector<Case> cases = {
      {"close request",
       [](MainWindow& w) { QCoreApplication::postEvent(w.windowHandle(), new QCloseEvent); }},
      {"Exit",
       [](MainWindow& w) {
         QMetaObject::invokeMethod(&Part<QAction>(w, "exit"), &QAction::trigger,
                                   Qt::QueuedConnection);
       }},
  };
  for (const Case& c : cases) {
    LedgerFixture fixture;
    for (int account = 1; account <= 5; ++account) AddWorkedMember(fixture, account);
    const QString untouched = QString::fromStdString(fixture.Picture(4));

    MainWindow window(std::chrono::milliseconds(0));  // every yield lets the request in
    QVERIFY(window.OpenMainWindow());
    Part<QAction>(window, "recalcall").trigger();
    RunWatch watch(window);
    QObject::connect(&Part<StatusBox>(window, "helpwindow"), &StatusBox::textChanged, &window,
                     [&](const QString& text) {
                       if (text == "# 3") c.request(window);
                     });
    ModalDriver driver(AnswersFromAprilToJune());

    Part<QPushButton>(window, "Command1").click();

    QVERIFY2(driver.AllStepsTaken() && driver.unexpected == 0, c.name);
    // The third member was finished, the closing steps ran, then the window closed.
    QCOMPARE(watch.statuses, (QStringList{"# 1", "# 2", "# 3", "Done."}));
    QVERIFY2(watch.visibleAtDone, c.name);
    QVERIFY2(!window.isVisible(), c.name);
    for (int account = 1; account <= 3; ++account)
      QCOMPARE(QString::fromStdString(fixture.Picture(account)), kWorkedAfter);
    for (int account = 4; account <= 5; ++account)
      QCOMPARE(QString::fromStdString(fixture.Picture(account)), untouched);
  }
}

void WindowRunTest::storeFailureIsToldAndTheWindowStaysUsable() {
  LedgerFixture fixture;
  AddWorkedMember(fixture, 1234);
  const std::string master = fixture.Dump("master2.mdb");
  std::filesystem::remove("daily.mdb");

  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  Part<QAction>(window, "recalcall").trigger();
  RunWatch watch(window);
  auto steps = AnswersFromAprilToJune();
  steps.push_back(testing::LookAtMessage([](QMessageBox& box) {
    QCOMPARE(box.icon(), QMessageBox::Critical);
    QCOMPARE(box.standardButtons(), QMessageBox::Ok);
    QVERIFY2(box.text().startsWith("Database error 14:\n"), qPrintable(box.text()));
    QVERIFY2(box.text().contains("daily.mdb"), qPrintable(box.text()));
    QVERIFY2(box.text().endsWith("\n\nThe run has stopped. No member was stored.\n"
                                 "Every other member is untouched.\n"
                                 "Mend the cause and run again to finish."),
             qPrintable(box.text()));
  }));
  ModalDriver driver(steps);

  Part<QPushButton>(window, "Command1").click();

  QCOMPARE(driver.titles,
           (QStringList{"Select Starting Date", "Select Cutoff Date", "QUELLAT6"}));
  QCOMPARE(driver.unexpected, 0);
  QCOMPARE(watch.statuses, QStringList{"Failed."});
  QVERIFY(window.isVisible());
  ExpectCommandsOn(window);
  QVERIFY(!window.State().store && !window.State().journal);
  QCOMPARE(fixture.Dump("master2.mdb"), master);
  QVERIFY(!std::filesystem::exists("daily.mdb"));  // not created by the attempt
}

void WindowRunTest::failureMidMemberLeavesEveryMemberWhole() {
  LedgerFixture fixture;
  for (int account = 1; account <= 3; ++account) AddWorkedMember(fixture, account);
  const QString untouched = QString::fromStdString(fixture.Picture(2));
  // Member 2's balances are written after its balances forward.
  fixture.Exec("master2.mdb",
               "create trigger refuse before update on ar when old.acctnumber = 2 "
               "begin select raise(abort, 'refused by the billing system'); end");

  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  Part<QAction>(window, "recalcall").trigger();
  RunWatch watch(window);
  QString told;
  auto steps = AnswersFromAprilToJune();
  steps.push_back(testing::LookAtMessage([&](QMessageBox& box) {
    QCOMPARE(box.icon(), QMessageBox::Critical);
    told = box.text();
  }));
  ModalDriver driver(steps);

  Part<QPushButton>(window, "Command1").click();

  QCOMPARE(driver.unexpected, 0);
  QVERIFY2(driver.AllStepsTaken(), qPrintable(driver.titles.join(", ")));
  QVERIFY2(told.startsWith("Database error 19:\n"), qPrintable(told));
  QVERIFY2(told.contains("refused by the billing system"), qPrintable(told));
  QCOMPARE(watch.statuses.last(), QString("Failed."));
  // Member 1 is stored when a write came between it and member 2, else untouched with it;
  // the message says which.
  const QString member1 = QString::fromStdString(fixture.Picture(1));
  if (member1 == kWorkedAfter) {
    QVERIFY2(told.contains("1 member is recalculated and stored.\n"
                           "Member # 2 and every member after it are untouched."),
             qPrintable(told));
  } else {
    QCOMPARE(member1, untouched);
    QVERIFY2(told.contains("No member was stored.\nMember # 1 and every member after it are untouched."),
             qPrintable(told));
  }
  QCOMPARE(QString::fromStdString(fixture.Picture(2)), untouched);
  QCOMPARE(QString::fromStdString(fixture.Picture(3)), untouched);
  QVERIFY(window.isVisible());
  ExpectCommandsOn(window);
  QVERIFY(!window.State().store && !window.State().journal);
}

}  // namespace quellat::ui

QTEST_MAIN(quellat::ui::WindowRunTest)
#include "WindowRunTest.moc"
