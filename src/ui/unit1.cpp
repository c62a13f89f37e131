#include "ui/unit1.h"

#include "ccd/ccd_history_feature.h"
#include "dashboard/dashboard_feature.h"
#include "live/live_feature.h"
#include "params/params_feature.h"
#include "protocol/field_table.h"
#include "reconnect/reconnect_feature.h"
#include "review/review_feature.h"
#include "session/recording_feature.h"
#include "session/time_view.h"
#include "ui/bytes_text.h"
#include "ui/error_display.h"
#include "ui/pad_panel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kClientWidth = 1053;
constexpr int kClientHeight = 469;
constexpr int kLabelHeight = 12;
constexpr int kPollIntervalMs = 10;

// Notice topics of this file.
constexpr std::string_view kReportsTopic = "error reports";
constexpr std::string_view kLogTopic = "log";

// A row label whose text ends at x = `right`, 4 pixels below its field's top.
QLabel* RightAlignedLabel(QWidget* parent, const QString& text, int right, int fieldY) {
    auto* label = new QLabel(text, parent);
    const int width = label->fontMetrics().horizontalAdvance(text) + 2;
    label->setGeometry(right - width, fieldY + 4, width, kLabelHeight);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The captions of the buttons and the CCD box: the specified Chinese, and
// the English shown when the operator asks for English captions. Each
// English caption marks the same access key, so a key clicks the same
// button in both. (The field labels and column heads have theirs in the
// field table.)
struct ControlCaption {
    const char* name;
    const char* zh;
    const char* en;
};
constexpr std::array<ControlCaption, 7> kControlCaptions{{
    {"BtnStop", "停止&G", "Stop\n(&G)"},
    {"BtnForward", "前进&W", "Fwd\n(&W)"},
    {"BtnReconnect", "重连&R", "Conn\n(&R)"},
    {"BtnTurnLeft", "左转&A", "Left\n(&A)"},
    {"BtnBackward", "后退&S", "Back\n(&S)"},
    {"BtnTurnRight", "右转&D", "Right\n(&D)"},
    {"CheckBoxCCD", "刷新CCD", "CCD on"},
}};

QString ControlCaptionText(std::string_view name, bool english) {
    for (const ControlCaption& c : kControlCaptions)
        if (c.name == name)
            return QString::fromUtf8(english ? c.en : c.zh);
    return QString();
}

// The character a key press types, as the key handlers see it. Enter types
// carriage return, as in a text box. A chord with Ctrl types a control
// character, never the letter itself (Ctrl+W types 0x17, Ctrl+Enter a line
// feed; other keys none), and a chord with Meta types none, whatever text the platform puts
// in the event: a Ctrl chord is an added shortcut and must not drive the
// robot as the letter would.
QChar TypedCharacter(const QKeyEvent& key) {
    const Qt::KeyboardModifiers mods = key.modifiers();
    const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    if (mods & Qt::MetaModifier)
        return QChar();
    if (mods & Qt::ControlModifier) {
        if (enter)
            return QChar(10);
        if (key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z)
            return QChar(key.key() - Qt::Key_A + 1);
        return QChar();
    }
    if (enter)
        return QChar(13);
    return key.text().isEmpty() ? QChar() : key.text().at(0);
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), timeView_(std::make_unique<station::session::TimeView>()) {
    setObjectName("Form1");
    setWindowTitle("Form1");
    // Title bar and close box only: no minimise, maximise or icon, fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientWidth, kClientHeight);
    move(1, 1);
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW")});
    font.setPixelSize(12);
    setFont(font);

    CreateControls();
    SetTabOrder();
    WireHandlers();
    CreateStationActions();
    WireLink();
    CreateFeatures();
    FormCreate();
    // Notices are UTF-8 lines of the log.
    notices_.AddSink([this](std::string_view, std::string_view text) { Log(FromUtf8(text)); });
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
    // Link block: labels end at x = 44 where their text boxes begin.
    RightAlignedLabel(this, QStringLiteral("IP："), 44, 8);
    RightAlignedLabel(this, QStringLiteral("Port："), 44, 32);
    RightAlignedLabel(this, QStringLiteral("Send："), 44, 56);
    auto makeEdit = [this](const char* name, int y, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(name);
        e->setGeometry(44, y, 225, 20);
        return e;
    };
    EditIP = makeEdit("EditIP", 8, QStringLiteral("127.0.0.1"));
    EditPort = makeEdit("EditPort", 32, QStringLiteral("8090"));
    EditSend = makeEdit("EditSend", 56, QString());
    MemoReceive = new QPlainTextEdit(this);
    MemoReceive->setObjectName("MemoReceive");
    MemoReceive->setGeometry(44, 80, 225, 377);
    MemoReceive->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoReceive->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoReceive->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The log stays editable, but Tab moves the focus on, as in every other
    // control: a tab character in the log is never what the operator meant.
    MemoReceive->setTabChangesFocus(true);
    // An append-only record has nothing to undo, and an undo history would
    // keep every line the log drops (see Log()): tens of megabytes a minute
    // under a flood.
    MemoReceive->document()->setUndoRedoEnabled(false);

    // Numbered fields with their row labels.
    QPalette readOnlyPalette = palette();
    readOnlyPalette.setColor(QPalette::Base, palette().color(QPalette::ToolTipBase));
    readOnlyPalette.setColor(QPalette::Text, palette().color(QPalette::ToolTipText));
    for (const station::protocol::FieldSpec& f : station::protocol::FieldTable()) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("Edit") + QLatin1String(f.key));
        e->setGeometry(f.x, f.y, station::protocol::kFieldWidth, station::protocol::kFieldHeight);
        e->setReadOnly(f.readOnly);
        if (f.readOnly)
            e->setPalette(readOnlyPalette);
        else
            editableFields_.push_back(e);
        if (f.tag != 0)
            e->setProperty("Tag", f.tag);
        fields_.push_back(e);
        const QString caption = QString::fromUtf8(f.caption);
        // One caption per row: the first field of a grid row carries it.
        const bool firstOfRow = f.x == 356 || f.x == 492 || f.x == 640;
        if (!caption.isEmpty() && firstOfRow) {
            // The first label of each column ends flush with its field.
            const bool flush = (f.y == 8 && (f.x == 356 || f.x == 492));
            const int right = flush ? f.x : f.x - 2;
            captions_.labels.push_back(
                {RightAlignedLabel(this, caption, right, f.y), right, f.y, f.caption, f.captionEn});
        }
    }
    for (const station::protocol::Heading& h : station::protocol::ColumnHeadings()) {
        auto* label = new QLabel(QString::fromUtf8(h.text), this);
        label->setGeometry(h.x, 12, label->fontMetrics().horizontalAdvance(label->text()) + 2,
                           kLabelHeight);
        captions_.headings.push_back({label, h.x, 12, h.text, h.textEn});
    }

    auto makeButton = [this](const char* name, const QString& caption, int x, int y) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setGeometry(x, y, 41, 41);
        b->setAutoDefault(false);
        return b;
    };
    BtnStop = makeButton("BtnStop", ControlCaptionText("BtnStop", false), 716, 372);
    BtnForward = makeButton("BtnForward", ControlCaptionText("BtnForward", false), 764, 372);
    BtnReconnect = makeButton("BtnReconnect", ControlCaptionText("BtnReconnect", false), 812, 372);
    BtnTurnLeft = makeButton("BtnTurnLeft", ControlCaptionText("BtnTurnLeft", false), 716, 420);
    BtnBackward = makeButton("BtnBackward", ControlCaptionText("BtnBackward", false), 764, 420);
    BtnTurnRight = makeButton("BtnTurnRight", ControlCaptionText("BtnTurnRight", false), 812, 420);
    motionButtons_ = {BtnStop, BtnForward, BtnBackward, BtnTurnLeft, BtnTurnRight};

    PanelMouse = new PadPanel(this);
    PanelMouse->setObjectName("PanelMouse");
    PanelMouse->setGeometry(864, 280, 181, 181);
    PanelMouse->setCaption(QStringLiteral("."));
    // Every mouse button drives the pad; a right-click opens no menu.
    PanelMouse->setContextMenuPolicy(Qt::PreventContextMenu);

    CheckBoxCCD = new QCheckBox(ControlCaptionText("CheckBoxCCD", false), this);
    CheckBoxCCD->setObjectName("CheckBoxCCD");
    CheckBoxCCD->setGeometry(430, 202, 65, 17);

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(kPollIntervalMs);
    Timer->setTimerType(Qt::PreciseTimer);
}

void TForm1::ShowEnglishCaptions(bool english) {
    if (english == captions_.english)
        return;
    captions_.english = english;
    // Only the texts change; a row label keeps its right edge and a heading
    // its left, as they were laid out.
    for (const CaptionLabel& c : captions_.labels) {
        const QString text = QString::fromUtf8(english ? c.en : c.zh);
        c.label->setText(text);
        const int width = c.label->fontMetrics().horizontalAdvance(text) + 2;
        c.label->setGeometry(c.edge - width, c.fieldY + 4, width, kLabelHeight);
    }
    for (const CaptionLabel& c : captions_.headings) {
        c.label->setText(QString::fromUtf8(english ? c.en : c.zh));
        c.label->setGeometry(c.edge, c.fieldY,
                             c.label->fontMetrics().horizontalAdvance(c.label->text()) + 2,
                             kLabelHeight);
    }
    for (const ControlCaption& c : kControlCaptions)
        if (auto* button = qobject_cast<QAbstractButton*>(FindControl(c.name)))
            button->setText(ControlCaptionText(c.name, english));
    // Watchers gone with their windows are dropped; a watcher may open or
    // close windows, so the live ones are called from a copy.
    auto& watchers = captions_.watchers;
    watchers.erase(std::remove_if(watchers.begin(), watchers.end(),
                                  [](const auto& w) { return w.first.isNull(); }),
                   watchers.end());
    const auto live = watchers;
    for (const auto& [receiver, changed] : live)
        if (!receiver.isNull())
            changed(english);
}

void TForm1::SetTabOrder() {
    std::map<int, QWidget*> order;
    for (std::size_t i = 0; i < fields_.size(); ++i)
        order[station::protocol::FieldTable()[i].tab] = fields_[i];
    order[0] = EditSend;
    order[2] = BtnForward;
    order[3] = BtnBackward;
    order[4] = BtnTurnLeft;
    order[5] = BtnTurnRight;
    order[6] = BtnStop;
    order[7] = BtnReconnect;
    // 8 is the pad, which takes no focus.
    order[75] = CheckBoxCCD;
    order[76] = EditIP;
    order[77] = EditPort;
    order[78] = MemoReceive;
    QWidget* previous = nullptr;
    for (const auto& [tab, w] : order) {
        if (previous != nullptr)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void TForm1::WireHandlers() {
    connect(Timer, &QTimer::timeout, this, [this] {
        Guard([this] { TimerTimer(Timer); }, station::notice::ReportOrigin::PollTick);
    });
    for (QPushButton* b : motionButtons_)
        connect(b, &QPushButton::clicked, this,
                [this, b] { Guard([this, b] { BtnStopClick(b); }); });
    connect(BtnReconnect, &QPushButton::clicked, this,
            [this] { Guard([this] { BtnReconnectClick(BtnReconnect); }); });
    connect(CheckBoxCCD, &QCheckBox::clicked, this,
            [this] { Guard([this] { CheckBoxCCDClick(CheckBoxCCD); }); });
    connect(PanelMouse, &PadPanel::mousePressed, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
                Guard([&] { PanelMouseMouseDown(PanelMouse, b, m, x, y); });
            });
    connect(PanelMouse, &PadPanel::mouseMoved, this, [this](Qt::KeyboardModifiers m, int x, int y) {
        Guard([&] { PanelMouseMouseMove(PanelMouse, m, x, y); });
    });
    connect(PanelMouse, &PadPanel::mouseReleased, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
                Guard([&] { PanelMouseMouseUp(PanelMouse, b, m, x, y); });
            });
    // Key presses reach the handlers through the event filter, which lets the
    // character go on to the control afterwards.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

void TForm1::FormCreate() {
    PadDragging = false;
    for (int n = 0; n < 100; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "Edit%02d", n);
        if (auto* field = qobject_cast<QLineEdit*>(FindControl(name)))
            AlignFieldRight(field);
    }
    BuildTelemetryLookup();
}

void TForm1::AlignFieldRight(QLineEdit* field) {
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->update();
}

QWidget* TForm1::FindControl(std::string_view name) const {
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr)
            continue;
        const QByteArray n = w->objectName().toLatin1();
        if (station::protocol::NamesEqualFolded(
                std::string_view(n.constData(), static_cast<std::size_t>(n.size())), name))
            return w;
    }
    return nullptr;
}

QLineEdit* TForm1::Field(std::string_view key) const {
    const station::protocol::FieldSpec* field = station::protocol::FindField(key);
    return field == nullptr ? nullptr : fields_[station::protocol::FieldIndex(*field)];
}

int TForm1::Tag(const QObject* control) const {
    return control == nullptr ? 0 : control->property("Tag").toInt();
}

void TForm1::Log(const QString& line) {
    MemoReceive->appendPlainText(line);
    // A robot can send lines for a key that names no field as fast as the
    // link takes them (millions a minute): the log drops its oldest lines
    // rather than the station its memory. The session tap keeps them all.
    QTextDocument* log = MemoReceive->document();
    const int excess = log->blockCount() - kLogLines;
    if (excess <= 0)
        return;
    // One selection up to the first line kept. (The document's own maximum
    // block count walks there block by block, which took three times as
    // long as the append itself.) Made inside an edit block: a cursor moved
    // outside one lays out the line it lands on, to remember its x, and
    // laying out the first line kept could send the layout looking for the
    // widest of all 100,000 lines (it remembers the widest by its number,
    // which every trim shifts): stalls of 10 to 50 ms under a flood.
    QTextCursor oldest(log);
    oldest.beginEditBlock();
    oldest.setPosition(log->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    oldest.removeSelectedText();
    oldest.endEditBlock();
    if (log_.full)
        return;
    log_.full = true; // said once, before the line that says it
    notices_.Post(kLogTopic, "the log is full: it keeps the latest " + std::to_string(kLogLines) +
                                 " lines and drops the oldest from now on");
}

char TForm1::DecimalSeparator() const {
    const QString sep = QLocale().decimalPoint();
    return sep.size() == 1 && sep[0].unicode() < 0x80 ? static_cast<char>(sep[0].unicode()) : '.';
}

void TForm1::ReportError(const std::exception* error,
                         station::notice::ReportOrigin origin) noexcept {
    using Clock = station::notice::ReportGate::Clock;
    try {
        station::notice::ReportGate& gate = reports_.gate;
        const std::string text = ErrorDisplay::ReportText(error);
        if (!gate.Admit(origin, text, Clock::now()))
            return;
        TellHeldBackReports(); // what came before this one, in order
        const ErrorDisplay::Dismissal dismissal = ErrorDisplay::Show(text);
        gate.Dismissed(Clock::now());
        // What the gate holds back from now on is told when the quiet period
        // is over, unless a report opens before (a later dismissal sets a
        // later end, and its own timer).
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(gate.QuietEnd() - Clock::now());
        QTimer::singleShot(left, Qt::PreciseTimer, this, [this] {
            const station::notice::ReportGate& g = reports_.gate;
            if (!g.Showing() && Clock::now() >= g.QuietEnd())
                TellHeldBackReports();
        });
        // Esc in the box: the same Stop as Esc in the window, or 停止G.
        if (dismissal == ErrorDisplay::Dismissal::Escape)
            StationAction("stop")->trigger();
    } catch (...) {
        // Reporting must not fail the handler whose error it reports.
    }
}

void TForm1::TellHeldBackReports() {
    const auto held = reports_.gate.Take();
    if (!held)
        return;
    const std::string last = ErrorDisplay::WithFullStop(held->last);
    // Every summary is news, even when it reads as the one before.
    notices_.Reset(kReportsTopic);
    notices_.Post(kReportsTopic, held->count == 1
                                     ? "1 error report not shown: " + last
                                     : std::to_string(held->count) +
                                           " error reports not shown; the last: " + last);
}

void TForm1::closeEvent(QCloseEvent* event) {
    Guard([this] { FormClose(); });
    // After the link's close, so that its row is in the file.
    Guard([this] { recording_->Stop(); });
    event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // An access key claimed here reaches the filter again as the key
        // press that clicks; Qt's own mnemonic shortcut stays out of it.
        bool claimed = false;
        Guard([&] { claimed = HandleAccelerator(watched, *static_cast<QKeyEvent*>(event)); });
        if (claimed)
            event->accept();
        return claimed;
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    bool consumed = false;
    Guard([&] { consumed = HandleAccelerator(watched, *key); });
    if (consumed)
        return true;
    QChar ch = TypedCharacter(*key);
    if (ch.isNull())
        return false;
    if (watched == EditSend) {
        Guard([&] { EditSendKeyPress(watched, ch); });
    } else if (std::find(editableFields_.begin(), editableFields_.end(), watched) !=
               editableFields_.end()) {
        Guard([&] { Edit21KeyPress(watched, ch); });
    } else if (std::find(motionButtons_.begin(), motionButtons_.end(), watched) !=
               motionButtons_.end()) {
        Guard([&] { BtnStopKeyPress(watched, ch); });
    }
    return false;
}
