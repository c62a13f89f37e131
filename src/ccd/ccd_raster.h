// The CCD panes' raster layer behind ccd_plot.h: lines and pixels with the
// ink record kept on the way, the record's cheap white refills, and a pane's
// curve drawn whole or, when it repeats the pane's last one, put back over
// only what was drawn after it. Internal to the ccd library: the pass
// (ccd_plot.cpp) is its one user; FillCanvas, SetPixel and DrawLine, which it
// also defines, are declared in ccd_plot.h.
#pragma once

#include "ccd/ccd_plot.h"

#include <cstdint>

namespace station::ccd {

// Draws the curve through the points (x[i], y[i]), i < n, all on the canvas,
// on a canvas just filled white (its record, if any, empty) and notes it as
// the record's curve.
void DrawCurveInside(Canvas& c, const std::int32_t* x, const std::int32_t* y, int n,
                     Rgb colour) noexcept;
// Whether the canvas shows, on white, the record's curve with exactly these
// levels' rows and colour and, after it, only the ink of the record's later
// boxes.
bool RepeatsCurve(const Canvas& c, const std::int32_t* y, int n, Rgb colour) noexcept;
// What a white fill and DrawCurveInside would leave, when RepeatsCurve: the
// later boxes made white and the curve's pixels in them put back.
void RepeatCurve(Canvas& c, const std::int32_t* x, const std::int32_t* y, int n,
                 Rgb colour) noexcept;

} // namespace station::ccd
