#include "ccd/ccd_plot.h"

#include "ccd/ccd_raster.h"
#include "text/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace station::ccd {

namespace {

std::int32_t Saturate(std::int64_t v) noexcept {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

// The pixel coordinates of a pane's sample indexes and levels, computed once
// per pane size and full scale with the very functions below and looked up
// from then on: the two divisions per sample were a fifth of a pass. A few
// tables are kept (the station's panes use two), the oldest replaced.
struct ScaleTables {
    static constexpr std::int32_t kMaxTabledScale = 4095;
    struct Levels {
        std::int32_t fullScale = -1;
        int height = -1;
        std::vector<std::int32_t> y; // y of levels 0..fullScale
    };
    int xWidth = -1;
    std::int32_t x[kSampleCount] = {}; // x of indexes 1..128
    Levels levels[4];
    std::size_t nextLevels = 0;

    const std::int32_t* SampleXs(int width) noexcept {
        if (xWidth != width) {
            for (int i = 1; i <= kSampleCount; ++i)
                x[i - 1] = SampleX(i, width);
            xWidth = width;
        }
        return x;
    }
    // Nothing for a full scale beyond the tables' (or when there is no room).
    const Levels* LevelYs(std::int32_t fullScale, int height) noexcept {
        if (fullScale < 1 || fullScale > kMaxTabledScale)
            return nullptr;
        for (const Levels& l : levels)
            if (l.fullScale == fullScale && l.height == height)
                return &l;
        Levels& l = levels[nextLevels];
        try {
            l.y.resize(static_cast<std::size_t>(fullScale) + 1);
        } catch (...) {
            return nullptr;
        }
        for (std::int32_t v = 0; v <= fullScale; ++v)
            l.y[static_cast<std::size_t>(v)] = LevelY(v, fullScale, height);
        l.fullScale = fullScale;
        l.height = height;
        nextLevels = (nextLevels + 1) % std::size(levels);
        return &l;
    }
};

// The item at the front of a sample list when it is 1 to 9 plain decimal
// digits and its comma: the conversion of such a text is its decimal value
// (no sign, no blank, no hexadecimal prefix, no overflow). Returns false,
// leaving `rest` as it was, for anything else, which the caller hands to the
// general conversion.
inline bool TakePlainItem(std::string_view& rest, std::int32_t& value) noexcept {
    const char* p = rest.data();
    const std::size_t n = std::min<std::size_t>(rest.size(), 10);
    // Ten digits are looked at, to tell nine from more; 64 bits hold them.
    std::int64_t v = 0;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(p[i]) - unsigned{'0'};
        if (d > 9)
            break;
        v = v * 10 + static_cast<std::int64_t>(d);
    }
    if (i == 0 || i > 9 || i == rest.size() || p[i] != ',')
        return false;
    value = static_cast<std::int32_t>(v);
    rest.remove_prefix(i + 1);
    return true;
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

void PlotCcd(Canvas& canvas, std::string_view text, std::int32_t fullScale, PlotKind kind,
             Rgb colour) {
    if (text.empty())
        return;
    const int width = canvas.width;
    const int height = canvas.height;
    const int left = kInset, top = kInset, right = width - kInset, bottom = height - kInset;

    switch (kind) {
    case PlotKind::Curve: {
        // Levels beyond the full scale are clamped onto it before scaling,
        // so the table's ends stand for them.
        static thread_local ScaleTables tables;
        const std::int32_t* xs = tables.SampleXs(width);
        const ScaleTables::Levels* ys = tables.LevelYs(fullScale, height);
        std::string_view rest = text;
        std::string_view item;
        auto yOf = [&](std::int32_t level) {
            return ys != nullptr ? ys->y[static_cast<std::size_t>(
                                       std::clamp<std::int32_t>(level, 0, fullScale))]
                                 : LevelY(level, fullScale, height);
        };
        std::int32_t level;
        if (width > kInset && height > kInset) {
            // The fill comes after the reading, which has no effect on the
            // pixels, so that a repeat of the last curve can be told.
            // Every point of the curve lies on the canvas (ScaleValue keeps
            // its results between the plot area's edges, which are on it):
            // the items are read first, the points up to a bad item drawn,
            // then the bad item's conversion throws.
            std::int32_t y[kSampleCount];
            int n = 0;
            bool bad = false;
            while (n < kSampleCount) {
                if (!TakePlainItem(rest, level)) {
                    if (!NextSampleItem(rest, item))
                        break;
                    if (!station::text::TryStrToInt(item, level)) {
                        bad = true;
                        break;
                    }
                }
                y[n++] = yOf(level);
            }
            if (RepeatsCurve(canvas, y, n, colour)) {
                RepeatCurve(canvas, xs, y, n, colour);
            } else {
                FillCanvas(canvas, kWhite);
                DrawCurveInside(canvas, xs, y, n, colour);
            }
            if (bad)
                station::text::StrToInt(item); // throws its conversion error
            break;
        }
        FillCanvas(canvas, kWhite);
        auto next = [&](std::int32_t& level) {
            if (TakePlainItem(rest, level))
                return true;
            if (!NextSampleItem(rest, item))
                return false;
            level = station::text::StrToInt(item);
            return true;
        };
        int penX = 0, penY = 0;
        for (int i = 1; i <= kSampleCount && next(level); ++i) {
            const int x = xs[i - 1];
            const int y = yOf(level);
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
