// The window on a real X server with a window manager (scripts/with-x), as an operator
// has it: the focus comes back to it when a menu or the prompts close, so that Esc,
// pressed through the X server, stops a run. With QUELLAT_SCREENSHOTS naming a folder,
// `tour` also takes the README's screenshots there, with ImageMagick's import.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "demo/DemoData.h"
#include "tests/support/LedgerFixture.h"
#include "tests/window/ModalDriver.h"
#include "tests/window/RunWaits.h"
#include "tests/window/WindowParts.h"
#include "ui/window/MainWindow.h"
#include "ui/window/ProgressStrip.h"
#include "ui/window/RunReportDocument.h"
#include "ui/window/StatusBox.h"

namespace quellat::ui {
namespace {

using testing::kAllAccountsEntryName;
using testing::ModalDriver;
using testing::Part;
using testing::RunEnds;

// A key pressed as a keyboard presses it: through the X server, to the focused window.
bool PressKey(const QString& keys) { return QProcess::execute("xdotool", {"key", keys}) == 0; }

// Five members from April to June 2005.
void AddMembers(testing::LedgerFixture& fixture) {
  for (int account = 1; account <= 5; ++account) {
    fixture.AddMember(account);
    fixture.AddEntries({{static_cast<double>(account), 20050400, "BALFWD", 0, "100"},
                        {static_cast<double>(account), 20050410, "1001", 4000, "50"},
                        {static_cast<double>(account), 20050500, "BALFWD", 0, "999"}});
  }
}

const char* const kRecalculated =
    "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 150* || ar 150 0 150 0 0 0 0";

std::deque<ModalDriver::Step> AnswersFromAprilToJune() {
  return {testing::TypeAndEnter("20050400"), testing::TypeAndEnter("20050630")};
}

// The screen's rectangle around `widgets`' frames, with a margin, as import crops it.
QString Crop(std::initializer_list<const QWidget*> widgets) {
  QRect around;
  for (const QWidget* widget : widgets)
    around = around.united(widget->isWindow() ? widget->frameGeometry() : widget->geometry());
  around = around.adjusted(-8, -8, 8, 8).intersected(QRect(0, 0, 1024, 768));
  return QString("%1x%2+%3+%4").arg(around.width()).arg(around.height()).arg(around.x()).arg(around.y());
}

// Takes what the screen shows of `widgets` into FOLDER/name, once the window manager has
// placed them and the X server has drawn them.
void Shoot(const QString& folder, const QString& name, std::initializer_list<const QWidget*> widgets) {
  QTest::qWait(800);
  QApplication::processEvents();
  const int rc = QProcess::execute(
      "import", {"-window", "root", "-crop", Crop(widgets), "+repage", QDir(folder).filePath(name)});
  if (rc != 0) qWarning("import could not take %s", qPrintable(name));
}

}  // namespace

class WindowUnderXTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    if (QGuiApplication::platformName() != "xcb")
      QSKIP("needs a real X server and window manager: scripts/with-x");
  }
  void escStopsARunThroughTheXServer();
  void tour();
};

void WindowUnderXTest::escStopsARunThroughTheXServer() {
  testing::LedgerFixture fixture;
  AddMembers(fixture);
  const QString untouched = QString::fromStdString(fixture.Picture(1));
  testing::RunGate gate(2);
  MainWindow window;
  window.SetRunOptions(testing::RunOptionsParkingAt(gate));
  QVERIFY(window.OpenMainWindow());
  QVERIFY(QTest::qWaitForWindowActive(&window));  // the window manager gave it the focus

  // The Runs menu opened and closed with the keyboard: the focus comes back to the window.
  auto* runs = window.findChild<QMenu*>("runs");
  QVERIFY(PressKey("alt+r"));
  QTRY_VERIFY(runs->isVisible());
  QVERIFY(PressKey("Escape"));
  QTRY_VERIFY(!runs->isVisible());
  QVERIFY(PressKey("Escape"));  // out of the menu bar
  QTRY_VERIFY(window.isActiveWindow());

  Part<QAction>(window, kAllAccountsEntryName).trigger();
  QTRY_COMPARE(window.focusWidget(), &Part<QPushButton>(window, kGoButtonName));
  {
    ModalDriver prompts(AnswersFromAprilToJune());
    QVERIFY(PressKey("alt+g"));  // Go, by its access key
    QTRY_VERIFY(gate.Reached());
    QVERIFY(prompts.AllStepsTaken() && prompts.unexpected == 0);
  }
  // The prompts have closed; the window manager hands the focus back, nothing else does.
  QTRY_VERIFY(window.isActiveWindow());
  QVERIFY(PressKey("Escape"));
  auto& strip = Part<ProgressStrip>(window, "progressstrip");
  QTRY_COMPARE(strip.text(), "Stopping after this member...");
  gate.Open();
  QVERIFY(RunEnds(window));
  QCOMPARE(Part<StatusBox>(window, kStatusBoxName).text(), "Stopped.");
  QCOMPARE(strip.text(), "Stopped after 2 of 5");
  // Two members whole, three untouched.
  for (int account = 1; account <= 5; ++account)
    QCOMPARE(QString::fromStdString(fixture.Picture(account)), account <= 2 ? kRecalculated : untouched);
}

void WindowUnderXTest::tour() {
  const QString folder = qEnvironmentVariable("QUELLAT_SCREENSHOTS");
  if (folder.isEmpty()) QSKIP("QUELLAT_SCREENSHOTS names no folder for the screenshots");
  QTemporaryDir data;
  demo::MakeDemoData(data.path().toStdString(), {5000, 24, 1});
  const QString previous = QDir::currentPath();
  QVERIFY(QDir::setCurrent(data.path()));

  testing::RunGate gate(1072);
  MainWindow window;
  window.SetRunOptions(testing::RunOptionsParkingAt(gate));
  QVERIFY(window.OpenMainWindow());
  QVERIFY(QTest::qWaitForWindowActive(&window));
  auto& strip = Part<ProgressStrip>(window, "progressstrip");
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  Shoot(folder, "window.png", {&window});

  auto* runs = window.findChild<QMenu*>("runs");
  runs->popup(window.mapToGlobal(window.menuBar()->actionGeometry(runs->menuAction()).bottomLeft()));
  QTRY_VERIFY(runs->isVisible());
  Shoot(folder, "window-runs-menu.png", {&window, runs});
  runs->hide();

  // A preview first: what the run would change, nothing written.
  Part<QAction>(window, "previewonly").setChecked(true);
  {
    ModalDriver prompts({testing::TypeAndEnter("20160100"), testing::TypeAndEnter("20171231")});
    Part<QPushButton>(window, kGoButtonName).click();
    QVERIFY(RunEnds(window, 600000));
  }
  Shoot(folder, "window-preview.png", {&window});
  Part<QAction>(window, "previewonly").setChecked(false);

  {
    ModalDriver prompts({testing::TypeAndEnter("20160100"), testing::TypeAndEnter("20171231")});
    Part<QPushButton>(window, kGoButtonName).click();
    QTRY_VERIFY_WITH_TIMEOUT(gate.Reached(), 60000);
  }
  QTRY_VERIFY(strip.Progress().has_value());
  Shoot(folder, "window-run.png", {&window});
  gate.Open();
  QVERIFY(RunEnds(window, 600000));
  Shoot(folder, "window-done.png", {&window});

  // The whole result, opened by a click on the strip.
  {
    ModalDriver result({[&](QWidget& dialog) {
      Shoot(folder, "window-result.png", {&dialog});
      qobject_cast<QDialog*>(&dialog)->reject();
    }});
    QTimer::singleShot(0, &strip, [&strip] { QTest::mouseClick(&strip, Qt::LeftButton); });
    QTRY_VERIFY(result.AllStepsTaken());
  }
  {
    ModalDriver changes({[&](QWidget& dialog) {
      auto* table = dialog.findChild<QTableView*>("changestable");
      table->sortByColumn(testing::ChangesColumn("difference"), Qt::DescendingOrder);
      Shoot(folder, "window-changes.png", {&dialog});
      qobject_cast<QDialog*>(&dialog)->reject();
    }});
    Part<QAction>(window, "lastchanges").trigger();
  }
  QVERIFY(window.LastResult());
  const QString pdf = QDir(folder).filePath("report.pdf");
  QVERIFY(WriteRunReportPdf(*window.LastResult(), pdf));
  QProcess::execute("pdftoppm", {"-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", pdf,
                                 QDir(folder).filePath("report-page1")});
  QFile::remove(pdf);

  // The history, with an undo of the run.
  {
    ModalDriver undo({[&](QWidget& box) {
                        Shoot(folder, "window-undo.png", {&box});
                        testing::Press(QMessageBox::Yes)(box);
                      },
                      testing::LookAtMessage([](QMessageBox&) {})});
    Part<QAction>(window, "undolast").trigger();
    QVERIFY(RunEnds(window, 600000));
    QTRY_VERIFY(undo.AllStepsTaken());
  }
  {
    ModalDriver history({[&](QWidget& dialog) {
      dialog.findChild<QTableWidget*>("historytable")->selectRow(1);
      Shoot(folder, "window-history.png", {&dialog});
      qobject_cast<QDialog*>(&dialog)->reject();
    }});
    Part<QAction>(window, "history").trigger();
  }
  QVERIFY(QDir::setCurrent(previous));
}

}  // namespace quellat::ui

QTEST_MAIN(quellat::ui::WindowUnderXTest)
#include "WindowUnderXTest.moc"
