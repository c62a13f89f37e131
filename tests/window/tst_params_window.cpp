// Parameter sets and the comparison window, offscreen, on the stand-in
// station: that Fill sends nothing, the table following the fields, the
// robot's latest reports, the file errors and warnings, the command line,
// the window's geometry. What Send and Esc put on the wire, the robot's own
// set and the dialogs' shortcuts in the main window are in
// tst_station_params.cpp.
#include "app/station_options.h"
#include "params/param_file.h"
#include "params/params_feature.h"
#include "params/params_window.h"
#include "special_files.h"
#include "stand_in_station.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>

using namespace std::string_literals;
using station::params::ParamSet;

Q_DECLARE_METATYPE(ParamSet)

namespace {

// Current texts 1 everywhere; the file differs in 21, 44 and 91, agrees in
// 31 and 33, and lists its lines out of key order.
constexpr const char* kThreeChanged = "# three fields differ\n"
                                      "91 = 9600\n"
                                      "31 = 1\n"
                                      "44 =   0.75  \n"
                                      "21 = -2\n"
                                      "33 = 1\n";

} // namespace

class TestParamsWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<StandInStation> stand;
    std::unique_ptr<station::params::ParamsFeature> params;

    // A station afresh, with the parameter sets made from its context.
    void setUpStation() {
        params.reset();
        stand = std::make_unique<StandInStation>();
        params = std::make_unique<station::params::ParamsFeature>(stand->Context());
    }
    void tearDownStation() {
        params.reset();
        stand.reset();
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }
    // The robot's frames, taken into the fields as the poll tick takes
    // them.
    bool deliverToFields(const QStringList& payloads) { return stand->Receive(payloads); }
    void setAllFields(const QString& text) {
        for (const auto& f : station::params::EditableFields())
            stand->Field(f.key)->setText(text);
    }
    ParamsWindow* openWindow(const QString& path) {
        stand->Guard([&] { params->Open(path); });
        return params->View();
    }
    QStringList tickedKeys(ParamsWindow* w) {
        QStringList keys;
        for (const auto& [key, text] : w->Ticked())
            keys << QString::fromStdString(key);
        return keys;
    }
    QStringList markedKeys(ParamsWindow* w) {
        QStringList keys;
        for (const auto& f : station::params::EditableFields())
            if (w->IsMarked(f.key))
                keys << QString::fromStdString(f.key);
        return keys;
    }
    QString otherText(ParamsWindow* w, const QString& key) {
        for (int row = 0; row < w->Table->rowCount(); ++row)
            if (w->Table->item(row, ParamsWindow::kKey)->text() == key)
                return w->Table->item(row, ParamsWindow::kOther)->text();
        return "(no row)";
    }
    QString robotText(ParamsWindow* w, const QString& key) {
        for (int row = 0; row < w->Table->rowCount(); ++row)
            if (w->Table->item(row, ParamsWindow::kKey)->text() == key)
                return w->Table->item(row, ParamsWindow::kRobot)->text();
        return "(no row)";
    }
    QStringList notRunKeys(ParamsWindow* w) {
        QStringList keys;
        for (const auto& f : station::params::EditableFields())
            if (w->DiffersFromRobot(f.key))
                keys << QString::fromStdString(f.key);
        return keys;
    }
    QString settingsFile() const { return dir.filePath("robot-station/robot-station.ini"); }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // The settings of this run live in the temporary folder.
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    }
    void init() {
        QFile::remove(settingsFile());
        setUpStation();
    }
    void cleanup() { tearDownStation(); }

    void fillSetsTheTextsAndSendsNothing() {
        stand->OpenLink();
        setAllFields("1");
        ParamsWindow* w = openWindow(writeFile("three.params", kThreeChanged));
        QVERIFY(w != nullptr);
        QTest::mouseClick(w->BtnFill, Qt::LeftButton);
        QCOMPARE(stand->Field("21")->text(), QString("-2"));
        QCOMPARE(stand->Field("44")->text(), QString("0.75"));
        QCOMPARE(stand->Field("91")->text(), QString("9600"));
        QCOMPARE(stand->SentFrames(), QStringList());
        QCOMPARE(stand->LogLines(), QStringList());
        // Ticks stay: Send after Fill enters what was filled.
        QCOMPARE(tickedKeys(w), QStringList({"21", "44", "91"}));
    }

    // Rows without a text on the file's side cannot be ticked; the current
    // column follows the fields, and so does the mark.
    void theTableFollowsTheFields() {
        setAllFields("1");
        ParamsWindow* w = openWindow(writeFile("one.params", "31 = 2\n"));
        QVERIFY(w != nullptr);
        QCOMPARE(w->Table->rowCount(), 39);
        QCOMPARE(otherText(w, "32"), QString("—"));
        QCOMPARE(markedKeys(w), QStringList({"31"}));
        stand->Field("31")->setText("2");
        QCOMPARE(markedKeys(w), QStringList());
        stand->Field("32")->setText("5");
        QCOMPARE(markedKeys(w), QStringList());
        QVERIFY(!(w->Table->item(1, ParamsWindow::kField)->flags() & Qt::ItemIsUserCheckable));
    }

    void warningsAreListedInTheWindow() {
        ParamsWindow* w = openWindow(writeFile("warned.params", "31 = 2\nnonsense\n24 = 1\n"));
        QVERIFY(w != nullptr);
        QCOMPARE(stand->Reports(), QStringList());
        QVERIFY(w->Warnings->isVisibleTo(w));
        QCOMPARE(w->Warnings->count(), 2);
        QVERIFY(w->Warnings->item(0)->text().startsWith("line 2: "));
        QVERIFY(w->Warnings->item(1)->text().startsWith("line 3: "));
        // A clean file clears them.
        openWindow(writeFile("clean.params", "31 = 2\n"));
        QCOMPARE(w->Warnings->count(), 0);
        QVERIFY(!w->Warnings->isVisibleTo(w));
    }

    // What cannot be read is one error naming the file, whether asked for
    // on the command line or from the menu.
    void filesThatCannotBeOpened_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // null: no such file
        QTest::addColumn<QString>("says");
        QTest::newRow("no such file") << "missing.params" << QByteArray() << "Cannot read";
        QTest::newRow("no usable line")
            << "bad.params" << QByteArray("nonsense\n99 = 1\n") << "is no parameter set";
        QTest::newRow("only comments")
            << "empty.params" << QByteArray("# 31 = 1\n") << "is no parameter set";
    }
    void filesThatCannotBeOpened() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        const QString path = bytes.isNull() ? dir.filePath(name) : writeFile(name, bytes);
        station::app::StationOptions options;
        options.paramsFile = path;
        params->ApplyOptions(options);
        QTRY_COMPARE(stand->Reports().size(), 1);
        QVERIFY2(stand->Reports()[0].contains(path) && stand->Reports()[0].contains(says),
                 qPrintable(stand->Reports()[0]));
        QVERIFY(params->View() == nullptr || !params->View()->isVisible());
    }

    // A FIFO or a device is refused by name before anything waits on it or
    // writes it, whichever way it is named: the command line, the open
    // dialog (which hands its choice to OpenParams), the save.
    void specialFilesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("way");
        for (const char* kind : {"fifo", "device"})
            for (const char* way : {"option", "open", "save"})
                QTest::addRow("%s, %s", kind, way) << kind << way;
    }
    void specialFilesAreRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, way);
        const QString path = dir.filePath(kind + "-" + way + ".params");
        const std::string name = QFile::encodeName(path).toStdString();
        QVERIFY(kind == "fifo" ? MakeFifo(name) : MakeZeroDevice(name));
        setAllFields("1");
        if (way == "option") {
            station::app::StationOptions options;
            options.paramsFile = path;
            params->ApplyOptions(options);
        } else if (way == "open") {
            stand->Guard([&] { params->Open(path); });
        } else {
            stand->Guard([&] { params->Save(path, false); });
        }
        QTRY_COMPARE(stand->Reports().size(), 1);
        QVERIFY2(stand->Reports()[0].contains(path) &&
                     stand->Reports()[0].contains("not a regular file"),
                 qPrintable(stand->Reports()[0]));
        QVERIFY(params->View() == nullptr || !params->View()->isVisible());
        // Still what it was: not replaced by a file of the set.
        QVERIFY(kind == "fifo" ? IsStillFifo(name) : IsStillDevice(name));
    }

    void theCommandLineOpensAWindow() {
        setAllFields("1");
        station::app::StationOptions options;
        options.paramsFile = writeFile("three.params", kThreeChanged);
        params->ApplyOptions(options);
        QTRY_VERIFY(params->View() != nullptr && params->View()->isVisible());
        QCOMPARE(tickedKeys(params->View()), QStringList({"21", "44", "91"}));
        QVERIFY(params->View()->Source->text().contains("three.params"));
        QVERIFY(!QFile::exists(settingsFile()));
    }

    void saveWritesTheFieldsThatHoldText() {
        setAllFields("");
        stand->Field("31")->setText("1.5");
        stand->Field("97")->setText("a = #b");
        const QString path = dir.filePath("saved.params");
        stand->Guard([&] { params->Save(path, false); });
        QCOMPARE(stand->Reports(), QStringList());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto read = station::params::ReadParamFile(file.readAll().toStdString());
        QVERIFY(read.set == ParamSet({{"31", "1.5"}, {"97", "a = #b"}}));
        QVERIFY(read.warnings.empty());
    }

    // Nothing is written then: the error names the file and the field.
    void saveRefusesWhatTheFileCannotKeep_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text44");
        QTest::addColumn<QString>("says");
        QTest::newRow("blanks around a text") << "blanks.params"
                                              << " 2"
                                              << "field 44 (C4)";
        QTest::newRow("every field empty") << "nothing.params"
                                           << ""
                                           << "every parameter field";
        QTest::newRow("no such folder") << "no/such/folder.params"
                                        << "2"
                                        << "Cannot write";
    }
    void saveRefusesWhatTheFileCannotKeep() {
        QFETCH(QString, name);
        QFETCH(QString, text44);
        QFETCH(QString, says);
        setAllFields("");
        stand->Field("44")->setText(text44);
        const QString path = dir.filePath(name);
        stand->Guard([&] { params->Save(path, false); });
        QCOMPARE(stand->Reports().size(), 1);
        QVERIFY2(stand->Reports()[0].contains(path) && stand->Reports()[0].contains(says),
                 qPrintable(stand->Reports()[0]));
        QVERIFY(!QFile::exists(path));
    }

    // The last column follows the robot's latest reports, and marks the
    // fields whose text is not what the robot reports (typed, not entered).
    void theRobotsLatestReportsAreShownBesideTheFields() {
        stand->OpenLink();
        QVERIFY(deliverToFields({"31/25", "41/0.5"}));
        stand->Field("31")->setText("25.0");
        stand->Field("41")->setText("0.7"); // typed, not entered
        stand->Field("42")->setText("3");   // never reported
        ParamsWindow* w = openWindow(writeFile("three.params", kThreeChanged));
        QVERIFY(w != nullptr && w->isVisible());
        QCOMPARE(robotText(w, "31"), QString("25"));
        QCOMPARE(robotText(w, "41"), QString("0.5"));
        QCOMPARE(robotText(w, "42"), QString("—"));
        QCOMPARE(notRunKeys(w), QStringList{"41"});
        QVERIFY(w->Summary->text().contains("1 not what the robot reports"));

        // Entered: the field shows what the robot runs.
        stand->Field("41")->setText("0.5");
        QCOMPARE(notRunKeys(w), QStringList());
        // The robot changes a value of its own: shown while the window is
        // (and in the field, which its report writes).
        QVERIFY(deliverToFields({"31/26", "42/4"}));
        QTRY_COMPARE(robotText(w, "31"), QString("26"));
        QCOMPARE(robotText(w, "42"), QString("4"));
        // Typed over what the robot reported.
        stand->Field("42")->setText("5");
        QCOMPARE(notRunKeys(w), QStringList{"42"});
        // A new connect starts afresh: nothing reported, nothing marked.
        stand->OpenLink(); // closed and opened again, as the reconnect button does
        QTRY_COMPARE(robotText(w, "31"), QString("—"));
        QCOMPARE(notRunKeys(w), QStringList());
    }

    void noRobotsSetBeforeAReport() {
        stand->Guard([this] { params->RobotClick(); });
        stand->Guard([this] { params->RobotSaveClick(); });
        QCOMPARE(stand->Reports().size(), 2);
        QVERIFY(stand->Reports()[0].contains("no robot's set"));
        QCOMPARE(params->View(), nullptr);
    }

    void theWindowKeepsItsGeometry() {
        ParamsWindow* w = openWindow(writeFile("one.params", "31 = 2\n"));
        QVERIFY(w != nullptr);
        w->resize(640, 480);
        QVERIFY(w->close());
        QVERIFY(QFile::exists(settingsFile()));
        tearDownStation();
        setUpStation();
        w = openWindow(writeFile("one.params", "31 = 2\n"));
        QVERIFY(w != nullptr);
        QCOMPARE(w->size(), QSize(640, 480));
    }

    // The window belongs to the main window: it does not keep the program
    // alive once the main window is closed, and it goes with it.
    // The window belongs to the main window: it does not keep the program
    // running once the main window is closed, it closes with it, and its
    // geometry is kept.
    void closingTheMainWindowEndsTheProgram() {
        QWidget& main = stand->MainWindow();
        main.show();
        ParamsWindow* w = openWindow(writeFile("one.params", "31 = 2\n"));
        QVERIFY(w != nullptr && w->isVisible());
        w->resize(600, 400);
        QTimer::singleShot(0, &main, [&main] { main.close(); });
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // still running
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!w->isVisible());
        tearDownStation();
        setUpStation();
        w = openWindow(writeFile("one.params", "31 = 2\n"));
        QVERIFY(w != nullptr);
        QCOMPARE(w->size(), QSize(600, 400));
    }

    void theStationMenuOffersTheActions() {
        for (const char* id : {"params-save", "params-open", "params-robot", "params-robot-save"})
            QVERIFY2(stand->StationAction(id)->isEnabled(), id);
    }
};

QTEST_MAIN(TestParamsWindow)
#include "tst_params_window.moc"
