#include "ccd/ccd_plot.h"

#include "text/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace station::ccd {

namespace {

bool Inside(const Canvas& c, int x, int y) noexcept {
    return x >= 0 && y >= 0 && x < c.width && y < c.height;
}

std::int32_t Saturate(std::int64_t v) noexcept {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

// Bresenham from (x0, y0) towards (x1, y1), stopping before (x1, y1).
// `Checked` selects per-pixel clipping; a line whose two end points lie on
// the canvas stays on it and needs none.
template <bool Checked> void Trace(Canvas& c, int x0, int y0, int x1, int y1, Rgb colour) noexcept {
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        if (!Checked || Inside(c, x0, y0))
            c.pixels[static_cast<std::ptrdiff_t>(y0) * c.stride + x0] = colour;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

} // namespace

double ScaleValue(double value, double inStart, double inEnd, double outStart,
                  double outEnd) noexcept {
    if (inStart < inEnd) {
        if (value < inStart)
            value = inStart;
        if (value > inEnd)
            value = inEnd;
    } else {
        if (value > inStart)
            value = inStart;
        if (value < inEnd)
            value = inEnd;
    }
    return outStart + (value - inStart) / (inEnd - inStart) * (outEnd - outStart);
}

std::int32_t TruncateCoordinate(double value) noexcept {
    if (std::isnan(value))
        return 0;
    if (value <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    if (value >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::int32_t SampleX(std::int32_t index, int width) noexcept {
    return TruncateCoordinate(ScaleValue(index, 1, kSampleCount, kInset, width - kInset));
}

std::int32_t LevelY(std::int32_t level, std::int32_t fullScale, int height) noexcept {
    return TruncateCoordinate(ScaleValue(level, 0, fullScale, height - kInset, kInset));
}

bool NextSampleItem(std::string_view& rest, std::string_view& item) noexcept {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
        rest = {};
        return false;
    }
    item = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
    return true;
}

void FillCanvas(Canvas& canvas, Rgb colour) noexcept {
    if (canvas.width <= 0 || canvas.height <= 0)
        return;
    const auto byte = static_cast<unsigned char>(colour);
    const bool uniformBytes = colour == 0x01010101u * byte;
    if (uniformBytes && canvas.stride == canvas.width) {
        // White (and black) are one byte repeated: one memset for the lot.
        std::memset(canvas.pixels, byte,
                    static_cast<std::size_t>(canvas.width) * canvas.height * sizeof(Rgb));
        return;
    }
    for (int y = 0; y < canvas.height; ++y)
        std::fill_n(canvas.pixels + static_cast<std::ptrdiff_t>(y) * canvas.stride, canvas.width,
                    colour);
}

void SetPixel(Canvas& canvas, int x, int y, Rgb colour) noexcept {
    if (Inside(canvas, x, y))
        canvas.pixels[static_cast<std::ptrdiff_t>(y) * canvas.stride + x] = colour;
}

void DrawLine(Canvas& canvas, int x0, int y0, int x1, int y1, Rgb colour) noexcept {
    if (Inside(canvas, x0, y0) && Inside(canvas, x1, y1))
        Trace<false>(canvas, x0, y0, x1, y1, colour);
    else
        Trace<true>(canvas, x0, y0, x1, y1, colour);
}

void PlotCcd(Canvas& canvas, std::string_view text, std::int32_t fullScale, PlotKind kind,
             Rgb colour) {
    if (text.empty())
        return;
    const int width = canvas.width;
    const int height = canvas.height;
    const int left = kInset, top = kInset, right = width - kInset, bottom = height - kInset;

    switch (kind) {
    case PlotKind::Curve: {
        FillCanvas(canvas, kWhite);
        std::string_view rest = text;
        std::string_view item;
        int penX = 0, penY = 0;
        for (int i = 1; i <= kSampleCount && NextSampleItem(rest, item); ++i) {
            const std::int32_t level = station::text::StrToInt(item);
            const int x = SampleX(i, width);
            const int y = LevelY(level, fullScale, height);
            if (i > 1)
                DrawLine(canvas, penX, penY, x, y, colour);
            penX = x;
            penY = y;
            SetPixel(canvas, x, y, colour);
        }
        break;
    }
    case PlotKind::VerticalMarker: {
        const int x = SampleX(station::text::StrToInt(text), width);
        DrawLine(canvas, x, bottom, x, top, colour);
        SetPixel(canvas, x, top, colour);
        break;
    }
    case PlotKind::HorizontalMarker: {
        const int y = LevelY(station::text::StrToInt(text), fullScale, height);
        DrawLine(canvas, right, y, left, y, colour);
        SetPixel(canvas, left, y, colour);
        break;
    }
    }
}

MarginIndexes EdgePixelIndexes(std::int32_t n) noexcept {
    return {Saturate(std::int64_t{n} + 1), Saturate(std::int64_t{kSampleCount} - n)};
}

} // namespace station::ccd
