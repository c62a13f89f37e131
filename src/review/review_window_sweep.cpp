// The review's "Frequency response": the sweep window on the sweeps found
// in the recordings shown (sweep/sweep_finder.h), run A's first sweep as
// run A, run B's first beside it, each analysed as robot-session bode does.
// The files are read through again: the review keeps its plotted fields,
// not every row the finder needs.
#include "review/review_window.h"

#include "sweep/sweep_finder.h"
#include "sweep/sweep_window.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <optional>

using station::sweep::SweepWindow;

namespace {

struct RunSweep {
    std::optional<station::sweep::FrequencyResponse> response;
    QString label;   // "A: name, sweep 1 of 2, angle loop"
    QString gains;   // as found: "31=40 32=0 ..."
    QString problem; // why there is none, or what is doubtful
};

RunSweep FirstSweep(const QString& path, const QString& run) {
    RunSweep out;
    const QString name = QFileInfo(path).fileName();
    const station::sweep::RecordingSweeps found =
        station::sweep::FindSweepsIn(QFile::encodeName(path).toStdString());
    if (found.sweeps.empty()) {
        out.problem = ReviewWindow::tr("%1: %2 holds no sweep (no run of A1, A2 or A3 sends at a "
                                       "steady rate for 10 s or more)")
                          .arg(run, name);
        if (!found.error.empty())
            out.problem += QStringLiteral("; ") + QString::fromStdString(found.error);
        return out;
    }
    const station::sweep::FoundSweep& sweep = found.sweeps.front();
    station::sweep::AnalysisOptions options;
    options.controller = sweep.controller;
    out.response = station::sweep::Analyse(sweep.series, options);
    out.label =
        ReviewWindow::tr("%1: %2, sweep 1 of %3, %4")
            .arg(run, name)
            .arg(found.sweeps.size())
            .arg(QString::fromUtf8(station::sweep::KeysOf(sweep.loop).name.data(),
                                   qsizetype(station::sweep::KeysOf(sweep.loop).name.size())));
    if (sweep.cut)
        out.label += ReviewWindow::tr(" (cut)");
    out.gains = QString::fromStdString(sweep.gains);
    if (!out.response->error.empty())
        out.problem =
            QStringLiteral("%1: %2").arg(run, QString::fromStdString(out.response->error));
    return out;
}

} // namespace

SweepWindow* ReviewWindow::OpenFrequencyResponse() {
    if (pathA_.isEmpty()) {
        status_->setText(tr("Frequency response: open a recording first."));
        return nullptr;
    }
    const RunSweep a = FirstSweep(pathA_, QStringLiteral("A"));
    if (!a.response) {
        status_->setText(tr("Frequency response: %1").arg(a.problem));
        return nullptr;
    }
    if (sweepWindow_ == nullptr) {
        sweepWindow_ = new SweepWindow(this);
        sweepWindow_->setWindowFlag(Qt::Window);
        station_.shell.InstallStopShortcut(sweepWindow_);
    }
    SweepWindow& window = *sweepWindow_;
    window.ClearRun(0);
    window.ClearRun(1);
    if (a.response->error.empty())
        window.SetRun(0, *a.response, a.label);
    QStringList problems;
    if (!a.problem.isEmpty())
        problems << a.problem;
    if (!pathB_.isEmpty()) {
        const RunSweep b = FirstSweep(pathB_, QStringLiteral("B"));
        if (b.response && b.response->error.empty())
            window.SetRun(1, *b.response, b.label,
                          b.gains == a.gains ? tr("the same angle-loop gains")
                                             : tr("A %1; B %2").arg(a.gains, b.gains));
        if (!b.problem.isEmpty())
            problems << b.problem;
    }
    status_->setText(problems.isEmpty() ? tr("Frequency response: %1").arg(a.label)
                                        : tr("Frequency response: %1").arg(problems.join("; ")));
    window.show();
    window.raise();
    return sweepWindow_;
}
