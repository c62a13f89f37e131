// What the review window's parts share to show a recording's bytes and
// times in their tables: the texts of a value, a time in seconds, and a
// read-only table cell.
#pragma once

#include "dashboard/field_label.h"
#include "dashboard/markers.h"
#include "dashboard/series.h"
#include "params/param_fields.h"

#include <QHeaderView>
#include <QString>
#include <QStringList>
#include <QTableWidget>

#include <string>

namespace station::review {

// A value's bytes as they were recorded (Latin-1, as the wire has them).
inline QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A value as a cell shows it: its first MarkerLog::kMaxText bytes, with an
// ellipsis when it goes on, so a cell's layout (the tables size their
// columns to their contents) costs the same whatever was recorded.
inline QString ShownLatin1(const std::string& bytes) {
    constexpr std::size_t kShown = dashboard::MarkerLog::kMaxText;
    if (bytes.size() <= kShown)
        return Latin1(bytes);
    return Latin1(bytes.substr(0, kShown)) + QChar(0x2026);
}

inline QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString SecondsText(dashboard::Micros t) {
    return QString::number(dashboard::Seconds(t), 'f', 3);
}

// A parameter field's caption as the main window shows it in `captions`:
// `recorded` (the recording's, the Chinese one) or the English one; a field
// the features name apart (22, the setpoint, beside 24, the measured speed)
// by that name, as the plots and the Responses table call it.
inline QString ParamCaption(const std::string& key, const std::string& recorded,
                            dashboard::Captions captions) {
    if (dashboard::HasFeatureName(key))
        return Utf8(dashboard::FieldCaption(key, captions));
    if (captions == dashboard::Captions::English)
        if (const params::ParamField* f = params::FindEditable(key))
            return Utf8(f->captionEn);
    return Utf8(recorded);
}

// A cell the operator can select and copy but not edit.
inline QTableWidgetItem* Item(const QString& text, const QString& tip = {}) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (!tip.isEmpty())
        item->setToolTip(tip);
    return item;
}

inline QTableWidget* MakeTable(const QString& name, const QStringList& headings, QWidget* parent) {
    auto* t = new QTableWidget(0, static_cast<int>(headings.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headings);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return t;
}

} // namespace station::review
