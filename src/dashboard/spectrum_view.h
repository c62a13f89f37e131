// The amplitude spectra of a marker's windows, drawn for the operator: one
// curve per window (before / after, and in the review run A's and run B's),
// its strongest peaks marked with their frequency, on a frequency axis from
// the lowest bin to the Nyquist frequency, linear or logarithmic.
#pragma once

#include "tuning/measures.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <span>
#include <vector>

class QCheckBox;
class QCustomPlot;
class QLabel;

namespace station::dashboard {

class SpectrumView : public QWidget {
    Q_OBJECT

public:
    struct Curve {
        QString name;
        tuning::Spectrum spectrum;
        QColor color;
        bool dashed = false;
    };

    explicit SpectrumView(QWidget* parent = nullptr);

    // Draws `curves` (none: says `empty` instead). A curve without bins is
    // listed in the note with why it has none.
    void Show(std::vector<Curve> curves, const QString& empty = {});
    bool LogFrequency() const;
    void SetLogFrequency(bool on);
    QCustomPlot* Plot() const { return plot_; }
    // The peak labels drawn, in curve order (what the operator reads).
    QStringList PeakLabels() const { return peakLabels_; }

private:
    void Draw();

    std::vector<Curve> curves_;
    QStringList peakLabels_;
    QCustomPlot* plot_ = nullptr;
    QCheckBox* log_ = nullptr;
    QLabel* note_ = nullptr;
};

// The samples of `series`-like data in [from, to): what a window's spectrum
// is taken of, as tuning's samples.
template <typename Series>
std::vector<tuning::Sample> SamplesIn(const Series& series, tuning::Micros from,
                                      tuning::Micros to) {
    std::vector<tuning::Sample> out;
    for (std::size_t i = series.LowerBound(from); i < series.Size() && series[i].t < to; ++i)
        out.push_back({series[i].t, series[i].v});
    return out;
}

} // namespace station::dashboard
