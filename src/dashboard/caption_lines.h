// A row's caption broken into lines that fit the plot's width, so that a
// long reading (the cursor's value in two runs, two cursors' Δt, Δ, mean,
// minimum and maximum) is read whole on a narrow plot instead of running
// off its edge.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace station::dashboard {

// The lines of `text` no wider than `width` pixels in `metrics`, broken
// where the caption's parts meet: after "   " (between the label and each
// reading), "; " (between the runs) and ", " (between the numbers of one
// reading); a part wider than the line on its own is broken at its spaces,
// and a word wider than the line stands on a line of its own. The lines
// hold the text's characters in order, less the spaces at the breaks.
// One line where it fits, or where `width` is not positive.
QStringList CaptionLines(const QString& text, const QFontMetrics& metrics, int width);

} // namespace station::dashboard
