#include "review/review_window_in_effect.h"

#include "review/recording.h"
#include "review/review_window_cells.h"

#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVariant>

namespace station::review {

namespace {

// Where a value in effect came from, in the language of the added texts.
QString SourceText(ValueSource source) {
    switch (source) {
    case ValueSource::State:
        return QCoreApplication::translate("ReviewWindow", "state");
    case ValueSource::Sent:
        return QCoreApplication::translate("ReviewWindow", "sent");
    case ValueSource::Reported:
        return QCoreApplication::translate("ReviewWindow", "reported");
    }
    return {};
}

// Used as column indexes, so the order has to match the headings given to MakeTable in the
// constructor.
enum Column { kKey, kCode, kCaption, kValue, kFrom, kSince, kRunB };

} // namespace

ReviewInEffect::ReviewInEffect(QWidget* parent) {
    table_ = MakeTable(QStringLiteral("ReviewInEffect"),
                       {tr("field"), tr("code"), tr("caption"), tr("value"), tr("from"),
                        tr("since (s)"), tr("run B")},
                       parent);
}

void ReviewInEffect::Show(const Recording* a, const Recording* b, dashboard::Micros shift,
                          dashboard::Micros t) {
    if (a == nullptr) {
        table_->setRowCount(0);
        return;
    }
    const std::vector<InEffectLine> lines = InEffectAt(*a, t);
    table_->setRowCount(static_cast<int>(lines.size()));
    table_->setColumnHidden(kRunB, b == nullptr);
    // A cell is set only when its text changes: the view's every step shows
    // the values at its end, mostly those of the step before, and each new
    // item has the header measure its whole column again (ResizeToContents)
    // on the window thread.
    auto set = [this](int row, int column, const QString& text) {
        const QTableWidgetItem* now = table_->item(row, column);
        if (now == nullptr || now->text() != text)
            table_->setItem(row, column, Item(text));
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const InEffectLine& l = lines[i];
        const int row = static_cast<int>(i);
        set(row, kKey, QString::fromStdString(l.key));
        set(row, kCode, QString::fromStdString(l.code));
        set(row, kCaption, ParamCaption(l.key, l.caption, captions_));
        set(row, kValue, l.value ? ShownLatin1(l.value->text) : QStringLiteral("–"));
        set(row, kFrom, l.value ? SourceText(l.value->source) : QString());
        set(row, kSince, l.value ? SecondsText(l.value->t) : QString());
        QString other;
        if (b != nullptr)
            if (const auto v = b->ParamAt(l.key, t - shift))
                other = ShownLatin1(v->text);
        set(row, kRunB, other);
    }
    table_->setProperty("atTime", QVariant::fromValue<qint64>(t));
}

} // namespace station::review
