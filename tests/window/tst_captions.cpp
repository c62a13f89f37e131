// English captions on request: the station menu's check item shows the
// field table's English captions for the row labels and column heads, and
// English button and CCD-box captions that keep each access key; switching
// changes only texts (each label keeping its edge), and switching back
// restores exactly the specified Chinese. The choice is remembered in the
// settings file, which is written only when the operator changes it.
#include "app/station_options.h"
#include "dashboard/dashboard_feature.h"
#include "dashboard/dashboard_window.h"
#include "params/params_feature.h"
#include "params/params_window.h"
#include "protocol/field_table.h"
#include "protocol/frame.h"
#include "settings/station_settings.h"
#include "station_fixture.h"
#include "test_files.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// What switching must keep, and the texts it changes.
struct Look {
    QStringList names;          // every child's object name, in order
    QList<QRect> geometries;    // every widget that is no label
    QList<QWidget*> focusChain; // from the console line round
    QList<QPair<QLabel*, QString>> labels;
    QList<QRect> labelGeometries;
    QStringList buttonTexts;
};

bool HasIdeograph(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

QList<QAbstractButton*> CaptionedButtons(const TForm1& form) {
    return {form.BtnStop,     form.BtnForward,   form.BtnReconnect, form.BtnTurnLeft,
            form.BtnBackward, form.BtnTurnRight, form.CheckBoxCCD};
}

Look LookOf(const TForm1& form) {
    Look look;
    for (QObject* child : form.children())
        look.names << child->objectName();
    for (QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            look.labels << qMakePair(label, label->text());
            look.labelGeometries << label->geometry();
        } else {
            look.geometries << w->geometry();
        }
    }
    QWidget* w = form.EditSend;
    do {
        look.focusChain << w;
        w = w->nextInFocusChain();
    } while (w != form.EditSend && look.focusChain.size() < 500);
    for (QAbstractButton* b : CaptionedButtons(form))
        look.buttonTexts << b->text();
    return look;
}

// The label that showed `text` at height `y` before the switch.
QLabel* LabelThatShowed(const Look& before, const QString& text, int y) {
    for (qsizetype i = 0; i < before.labels.size(); ++i)
        if (before.labels[i].second == text && before.labelGeometries[i].y() == y)
            return before.labels[i].first;
    return nullptr;
}

QRect GeometryBefore(const Look& before, const QLabel* label) {
    for (qsizetype i = 0; i < before.labels.size(); ++i)
        if (before.labels[i].first == label)
            return before.labelGeometries[i];
    return {};
}

} // namespace

class TestCaptions : public QObject, protected StationFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config;
    QAction* captions() const { return form->StationAction("captions"); }
    void restart() {
        form = std::make_unique<TForm1>();
        form->ApplyStartOptions({});
    }
    QString savedCaptions() const {
        QSettings settings(config->path() + "/robot-station/robot-station.ini",
                           QSettings::IniFormat);
        return settings.value(QLatin1String(station::settings::kCaptionsKey)).toString();
    }

private slots:
    void init() {
        config = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config->path());
        setUpStation();
        form->ApplyStartOptions({});
    }
    void cleanup() { tearDownStation(); }

    void switchesTextsOnlyAndBack() {
        const Look chinese = LookOf(*form);
        QVERIFY(captions()->isCheckable());
        QVERIFY(captions()->isEnabled());
        QVERIFY(!captions()->isChecked());

        captions()->trigger();
        QVERIFY(form->EnglishCaptions());
        const Look english = LookOf(*form);
        QCOMPARE(english.names, chinese.names);
        QCOMPARE(english.geometries, chinese.geometries);
        QCOMPARE(english.focusChain, chinese.focusChain);
        // Each row label: the English caption, right edge and height kept.
        int rowLabels = 0;
        for (const station::protocol::FieldSpec& f : station::protocol::FieldTable()) {
            if (*f.caption == '\0')
                continue;
            QLabel* label = LabelThatShowed(chinese, QString::fromUtf8(f.caption), f.y + 4);
            QVERIFY2(label != nullptr, f.key);
            QVERIFY2(*f.captionEn != '\0', f.key);
            QCOMPARE(label->text(), QString::fromUtf8(f.captionEn));
            const QRect was = GeometryBefore(chinese, label);
            QCOMPARE(label->geometry().right(), was.right());
            QCOMPARE(label->geometry().y(), was.y());
            ++rowLabels;
        }
        QVERIFY(rowLabels > 0);
        for (const station::protocol::Heading& h : station::protocol::ColumnHeadings()) {
            QLabel* label = LabelThatShowed(chinese, QString::fromUtf8(h.text), 12);
            QVERIFY2(label != nullptr, h.text);
            QCOMPARE(label->text(), QString::fromUtf8(h.textEn));
            QCOMPARE(label->x(), h.x);
        }
        // Every English text fits its place: a label covers no control, a
        // caption fits its button or box.
        const QList<QWidget*> controls = form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (const auto& [label, text] : english.labels) {
            QVERIFY2(!HasIdeograph(label->text()), qPrintable(label->text()));
            for (const QWidget* c : controls)
                QVERIFY2(qobject_cast<const QLabel*>(c) != nullptr ||
                             !label->geometry().intersects(c->geometry()),
                         qPrintable(label->text() + " covers " + c->objectName()));
        }
        QVERIFY2(form->CheckBoxCCD->sizeHint().width() <= form->CheckBoxCCD->width(),
                 qPrintable(form->CheckBoxCCD->text()));
        const QList<QAbstractButton*> buttons = CaptionedButtons(*form);
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const QString text = buttons[i]->text();
            QVERIFY2(!text.isEmpty() && !HasIdeograph(text), qPrintable(text));
            // The same access key, read by Qt's own mnemonic parser.
            QCOMPARE(QKeySequence::mnemonic(text), QKeySequence::mnemonic(chinese.buttonTexts[i]));
            if (qobject_cast<QPushButton*>(buttons[i]) == nullptr)
                continue; // the check box: its size hint, above
            const QRect room = buttons[i]->rect().adjusted(3, 3, -3, -3);
            const QRect needed = buttons[i]->fontMetrics().boundingRect(
                room, Qt::AlignCenter | Qt::TextShowMnemonic, text);
            QVERIFY2(room.contains(needed), qPrintable(text));
        }

        captions()->trigger();
        QVERIFY(!form->EnglishCaptions());
        const Look again = LookOf(*form);
        QCOMPARE(again.labels, chinese.labels);
        QCOMPARE(again.labelGeometries, chinese.labelGeometries);
        QCOMPARE(again.buttonTexts, chinese.buttonTexts);
        QCOMPARE(again.geometries, chinese.geometries);
        QCOMPARE(again.focusChain, chinese.focusChain);
    }

    // With English captions, each access key clicks the button it clicked
    // before: Alt+letter from the console line, once, and no other button.
    void accessKeysClickTheSameButton_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("frame"); // what the robot receives, or empty
        QTest::newRow("G") << int(Qt::Key_G) << "BtnStop"
                           << "A0/0";
        QTest::newRow("W") << int(Qt::Key_W) << "BtnForward"
                           << "";
        QTest::newRow("S") << int(Qt::Key_S) << "BtnBackward"
                           << "";
        QTest::newRow("A") << int(Qt::Key_A) << "BtnTurnLeft"
                           << "";
        QTest::newRow("D") << int(Qt::Key_D) << "BtnTurnRight"
                           << "";
        QTest::newRow("R") << int(Qt::Key_R) << "BtnReconnect"
                           << "";
    }
    void accessKeysClickTheSameButton() {
        QFETCH(int, key);
        QFETCH(QString, button);
        QFETCH(QString, frame);
        pointAtRobot();
        form->OpenLink();
        QVERIFY(robot->waitForClient(1));
        captions()->trigger();
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->EditSend->setFocus();
        QList<QPair<QAbstractButton*, QSharedPointer<QSignalSpy>>> spies;
        for (QAbstractButton* b : CaptionedButtons(*form))
            spies << qMakePair(b, QSharedPointer<QSignalSpy>::create(b, &QAbstractButton::clicked));
        robot->clearReceived();
        QTest::keyClick(form->EditSend, Qt::Key(key), Qt::AltModifier);
        for (const auto& [b, spy] : spies)
            QCOMPARE(spy->count(), b->objectName() == button ? 1 : 0);
        if (!frame.isEmpty())
            QVERIFY(robot->waitForReceived(station::protocol::BuildFrame(frame.toStdString())));
        QCOMPARE(form->EditSend->text(), QString());
    }

    // Remembered only when changed: no file before the first switch, then
    // the choice, which a new window starts with.
    // The feature windows name the fields as the main window does, also
    // when the choice changes while they are open, and those made after it
    // start with it.
    void featureWindowsNameFieldsAlike() {
        const QString chinese = QString::fromUtf8("31 角度环 比例系数P");
        const QString english = QStringLiteral("31 Angle loop P gain");
        form->Dashboard().Open("31");
        DashboardWindow* dash = form->Dashboard().Window();
        QVERIFY(dash != nullptr);
        auto listText = [&] {
            for (const QListWidgetItem* item :
                 dash->findChild<QListWidget*>("FieldList")->findItems("31", Qt::MatchStartsWith))
                return item->text();
            return QString();
        };
        auto rowText = [&] {
            dash->Redraw();
            const QStringList texts = dash->RowTexts(0);
            return texts.isEmpty() ? QString() : texts.front();
        };
        QTemporaryDir dir;
        const QString path = dir.filePath("set.params");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("31 = 25\n") > 0);
        file.close();
        form->Guard([&] { form->ParamSets().Open(path); });
        QVERIFY(form->ParamSets().View() != nullptr);
        auto paramsHas = [&](const QString& caption) {
            return !form->ParamSets().View()->Table->findItems(caption, Qt::MatchExactly).isEmpty();
        };
        const QString paramChinese = QString::fromUtf8("角度环：比例系数P");
        const QString paramEnglish = QStringLiteral("Angle loop: P gain");

        QCOMPARE(listText(), chinese);
        QVERIFY2(rowText().startsWith(chinese), qPrintable(rowText()));
        QVERIFY(paramsHas(paramChinese));

        captions()->trigger();
        QCOMPARE(listText(), english);
        QVERIFY2(rowText().startsWith(english), qPrintable(rowText()));
        QVERIFY(paramsHas(paramEnglish));
        QVERIFY(!paramsHas(paramChinese));
        // The dashboard still plots exactly what it plotted.
        QCOMPARE(dash->Rows(), QStringList{"31"});

        // Made after the change: the parameter-set window of a station
        // started with English captions.
        restart();
        QVERIFY(form->EnglishCaptions());
        form->Guard([&] { form->ParamSets().Open(path); });
        QVERIFY(form->ParamSets().View() != nullptr);
        QVERIFY(paramsHas(paramEnglish));
        form->Dashboard().Open("31");
        dash = form->Dashboard().Window();
        QCOMPARE(listText(), english);

        captions()->trigger();
        QCOMPARE(listText(), chinese);
        QVERIFY(paramsHas(paramChinese));
    }

    void rememberedWhenChanged() {
        QCOMPARE(FilesUnder(config->path()), QStringList());
        captions()->trigger();
        QCOMPARE(savedCaptions(), QString::fromUtf8(station::settings::kCaptionsEnglish));
        const QStringList english = LookOf(*form).buttonTexts;
        restart();
        QVERIFY(captions()->isChecked());
        QVERIFY(form->EnglishCaptions());
        QCOMPARE(LookOf(*form).buttonTexts, english);
        captions()->trigger();
        QCOMPARE(savedCaptions(), QString::fromUtf8(station::settings::kCaptionsChinese));
        restart();
        QVERIFY(!captions()->isChecked());
        QCOMPARE(form->BtnStop->text(), QString("停止&G"));
    }
};

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
