#include "review/review_window_compare.h"

#include "dashboard/plot_rows.h"
#include "review/compare.h"
#include "review/recording.h"
#include "review/review_window_cells.h"
#include "review/review_window_run_b_overlay.h"
#include "session/session_file.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolBar>

namespace station::review {

ReviewCompare::ReviewCompare(dashboard::PlotRows& plots, QToolBar* bar, QWidget* tablesParent)
    : plots_(plots), overlay_(new RunBOverlay(plots.Plot())) {
    bar->addWidget(new QLabel(tr(" Align run B at "), bar));
    alignCombo_ = new QComboBox(bar);
    alignCombo_->setObjectName(QStringLiteral("ReviewAlign"));
    alignCombo_->addItems({tr("the starts"), tr("the selected marker and")});
    bar->addWidget(alignCombo_);
    // Connected after addItems: the first item added to an empty combo becomes current, and that
    // signal would call SetAlignment during construction.
    QObject::connect(alignCombo_, &QComboBox::currentIndexChanged, alignCombo_, [this](int i) {
        if (!filling_)
            SetAlignment(i == 0 ? Alignment::Starts : Alignment::Markers);
    });
    markerB_ = new QComboBox(bar);
    markerB_->setObjectName(QStringLiteral("ReviewMarkerB"));
    markerB_->setMinimumContentsLength(18);
    bar->addWidget(markerB_);
    QObject::connect(markerB_, &QComboBox::currentIndexChanged, markerB_, [this](int i) {
        if (!filling_ && i >= 0)
            SetMarkerB(static_cast<std::size_t>(i));
    });

    differences_ =
        MakeTable(QStringLiteral("ReviewDifferences"),
                  {tr("field"), tr("code"), tr("caption"), tr("run A"), tr("run B")}, tablesParent);
}

ReviewCompare::~ReviewCompare() = default;

void ReviewCompare::SetRunB(std::unique_ptr<Recording> b) {
    // No draw comes before UpdateShift tells the rows and the overlay.
    b_ = std::move(b);
    // Goes before UpdateShift, because it resets markerBIndex_, which could otherwise point past
    // the end of the new run's markers. onChanged is not called here, so refreshing the tables is
    // left to the caller.
    FillMarkerCombo();
    UpdateShift();
}

void ReviewCompare::SetAlignment(Alignment alignment) {
    alignment_ = alignment;
    if (alignCombo_->currentIndex() != (alignment == Alignment::Starts ? 0 : 1)) {
        // When the call comes from the combo the index already matches and this is skipped. When
        // it comes from code, the blocker keeps setCurrentIndex from re-entering SetAlignment and
        // running onChanged twice.
        const QSignalBlocker block(alignCombo_);
        alignCombo_->setCurrentIndex(alignment == Alignment::Starts ? 0 : 1);
    }
    UpdateShift();
    if (onChanged)
        onChanged();
}

bool ReviewCompare::SetMarkerB(std::size_t index) {
    if (b_ == nullptr || index >= b_->Markers().Size())
        return false;
    markerBIndex_ = index;
    if (markerB_->currentIndex() != static_cast<int>(index)) {
        const QSignalBlocker block(markerB_);
        markerB_->setCurrentIndex(static_cast<int>(index));
    }
    UpdateShift();
    if (onChanged)
        onChanged();
    return true;
}

dashboard::Micros ReviewCompare::Shift() const {
    return plots_.CompanionShift();
}

void ReviewCompare::FillMarkerCombo() {
    // clear() and the first addItem both change the current index; the flag keeps the handler from
    // calling SetMarkerB on a half-filled list.
    filling_ = true;
    markerB_->clear();
    markerBIndex_.reset();
    if (b_ != nullptr) {
        const auto& markers = b_->Markers();
        for (std::size_t i = 0; i < markers.Size(); ++i)
            markerB_->addItem(
                QStringLiteral("%1 s  %2").arg(SecondsText(markers[i].t), Latin1(markers[i].text)));
        // Agrees with the combo, which has made its first item current by itself. A run without
        // markers leaves the index empty.
        if (markers.Size() != 0)
            markerBIndex_ = 0;
    }
    filling_ = false;
}

void ReviewCompare::UpdateShift() {
    if (b_ == nullptr) {
        // Both holders are given null, so neither keeps pointing at a recording that b_ no longer
        // owns.
        overlay_->Show(nullptr, 0);
        plots_.SetCompanion(nullptr, 0);
        return;
    }
    // Both times stay empty when aligned at the starts, and either one does when its run has no
    // marker chosen. With A's marker at 12.0 s and B's at 9.5 s, laying one on the other takes a
    // shift of 2.5 s, in microseconds.
    std::optional<dashboard::Micros> ta, tb;
    if (alignment_ == Alignment::Markers) {
        if (const auto m = plots_.SelectedMarker())
            ta = m->t;
        if (markerBIndex_)
            tb = b_->Markers()[*markerBIndex_].t;
    }
    const dashboard::Micros shift = AlignShift(ta, tb);
    overlay_->Show(b_.get(), shift);
    // Last: the rows tell that a redraw is due.
    plots_.SetCompanion(b_.get(), shift);
}

std::optional<std::size_t> ReviewCompare::MarkerBFor(dashboard::Micros aTime) const {
    if (b_ == nullptr)
        return std::nullopt;
    if (alignment_ == Alignment::Markers)
        return markerBIndex_;
    const auto selected = plots_.SelectedMarker();
    const std::string_view code =
        selected ? session::SplitTxPayload(selected->text).key : std::string_view();
    return AnsweringMarker(b_->Markers(), code, aTime, Shift());
}

void ReviewCompare::ShowDifferences(const Recording* a) {
    differences_->setRowCount(0);
    const auto selected = plots_.SelectedMarker();
    const std::optional<std::size_t> ib =
        selected ? MarkerBFor(selected->t) : std::optional<std::size_t>();
    if (a == nullptr || b_ == nullptr || !selected || !ib)
        return;
    const auto diffs = ParamDifferences(*a, selected->t, *b_, b_->Markers()[*ib].t);
    differences_->setRowCount(static_cast<int>(diffs.size()));
    for (std::size_t i = 0; i < diffs.size(); ++i) {
        const ParamDifference& d = diffs[i];
        const int row = static_cast<int>(i);
        differences_->setItem(row, 0, Item(QString::fromStdString(d.key)));
        differences_->setItem(row, 1, Item(QString::fromStdString(d.code)));
        differences_->setItem(row, 2, Item(ParamCaption(d.key, d.caption, captions_)));
        differences_->setItem(row, 3, Item(d.a ? ShownLatin1(d.a->text) : QStringLiteral("–")));
        differences_->setItem(row, 4, Item(d.b ? ShownLatin1(d.b->text) : QStringLiteral("–")));
    }
}

} // namespace station::review
