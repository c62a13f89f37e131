#include "ccd/ccd_plot.h"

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
    // The canvas's fields in locals: a pixel is an unsigned int, which may
    // alias them, so they would be read again after every store.
    Rgb* const pixels = c.pixels;
    const std::ptrdiff_t stride = c.stride;
    if constexpr (Checked) {
        const int width = c.width, height = c.height;
        while (x0 != x1 || y0 != y1) {
            if (x0 >= 0 && y0 >= 0 && x0 < width && y0 < height)
                pixels[y0 * stride + x0] = colour;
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
    } else {
        // Both ends on the canvas: so is every pixel between them.
        Rgb* p = pixels + y0 * stride + x0;
        const std::ptrdiff_t stepY = sy * stride;
        while (x0 != x1 || y0 != y1) {
            *p = colour;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
                p += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
                p += stepY;
            }
        }
    }
}

// A line whose two end points lie on the canvas: straight rows and columns
// are runs (most of a pass: flat binary samples and the markers), anything
// sloped goes through Trace<false>. Same pixels as Trace<false> either way.
inline void TraceInside(Canvas& c, int x0, int y0, int x1, int y1, Rgb colour) noexcept {
    if (y0 == y1) {
        // x0 up to x1 exclusive, in either direction.
        const int from = x0 < x1 ? x0 : x1 + 1;
        const int to = x0 < x1 ? x1 : x0 + 1;
        std::fill(c.pixels + static_cast<std::ptrdiff_t>(y0) * c.stride + from,
                  c.pixels + static_cast<std::ptrdiff_t>(y0) * c.stride + to, colour);
        return;
    }
    if (x0 == x1) {
        const int from = y0 < y1 ? y0 : y1 + 1;
        const int to = y0 < y1 ? y1 : y0 + 1;
        const std::ptrdiff_t stride = c.stride;
        std::uint32_t* p = c.pixels + from * stride + x0;
        for (int y = from; y < to; ++y, p += stride)
            *p = colour;
        return;
    }
    Trace<false>(c, x0, y0, x1, y1, colour);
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

// What filling a box costs, in pixels: each row is a call of its own.
inline std::int64_t FillCost(const Ink::Box& b) noexcept {
    const std::int64_t rows = b.bottom - b.top + 1;
    return rows * (b.right - b.left + 1) + 16 * rows;
}

// Notes on the canvas's ink record that the box from (x0, y0) to (x1, y1)
// may have been drawn on; parts beyond the canvas are never drawn. A box
// may cover more than was drawn (the next fill rewrites it all the same), so
// a box that adds to the last one is merged with it when one box is cheaper
// to fill than the two: a curve's run of flat or gently sloped segments
// becomes a few long boxes.
inline void MarkInk(Canvas& c, int x0, int y0, int x1, int y1) noexcept {
    Ink* ink = c.ink;
    if (ink == nullptr || ink->full || ink->width != c.width || ink->height != c.height)
        return; // no record, or a full one: the next fill is a whole one anyway
    const Ink::Box box{std::max(std::min(x0, x1), 0), std::max(std::min(y0, y1), 0),
                       std::min(std::max(x0, x1), c.width - 1),
                       std::min(std::max(y0, y1), c.height - 1)};
    if (box.left > box.right || box.top > box.bottom)
        return;
    if (!ink->boxes.empty()) {
        Ink::Box& last = ink->boxes.back();
        const Ink::Box both{std::min(last.left, box.left), std::min(last.top, box.top),
                            std::max(last.right, box.right), std::max(last.bottom, box.bottom)};
        // Also when one holds the other: a curve's sample point lies in the
        // box of the segment that ends there.
        if (FillCost(both) <= FillCost(last) + FillCost(box)) {
            last = both;
            return;
        }
    }
    if (ink->boxes.size() >= Ink::kMaxBoxes) {
        ink->full = true;
        return;
    }
    ink->boxes.push_back(box); // capacity reserved at the record's start
}

// The ink of one curve, whose points all lie on the canvas: the box of each
// segment merged into the current one while that is cheaper, the current
// box handed to the canvas's record when it is not and when the curve ends,
// also by an error half-way.
class CurveInk {
public:
    explicit CurveInk(Canvas& c) noexcept
        : ink_(c.ink != nullptr && !c.ink->full && c.ink->width == c.width &&
                       c.ink->height == c.height
                   ? c.ink
                   : nullptr) {}
    CurveInk(const CurveInk&) = delete;
    CurveInk& operator=(const CurveInk&) = delete;
    ~CurveInk() { Flush(); }

    void Add(int x0, int y0, int x1, int y1) noexcept {
        if (ink_ == nullptr)
            return;
        const Ink::Box box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        if (has_) {
            const Ink::Box both{std::min(box_.left, box.left), std::min(box_.top, box.top),
                                std::max(box_.right, box.right), std::max(box_.bottom, box.bottom)};
            if (FillCost(both) <= FillCost(box_) + FillCost(box)) {
                box_ = both;
                return;
            }
            Flush();
        }
        box_ = box;
        has_ = true;
    }

private:
    void Flush() noexcept {
        if (!has_)
            return;
        has_ = false;
        if (ink_->boxes.size() >= Ink::kMaxBoxes)
            ink_->full = true;
        else if (!ink_->full)
            ink_->boxes.push_back(box_); // within the capacity reserved
    }

    Ink* ink_;
    Ink::Box box_{};
    bool has_ = false;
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

void FillCanvas(Canvas& canvas, Rgb colour) noexcept {
    if (canvas.width <= 0 || canvas.height <= 0)
        return;
    Ink* ink = canvas.ink;
    if (ink != nullptr && !ink->full && ink->width == canvas.width &&
        ink->height == canvas.height && ink->fill == colour) {
        // Only what was drawn since the last fill differs from it.
        const std::ptrdiff_t stride = canvas.stride;
        Rgb* const pixels = canvas.pixels;
        for (const Ink::Box& box : ink->boxes) {
            Rgb* row = pixels + box.top * stride;
            const int n = box.right - box.left + 1;
            if (n == 1) {
                // A vertical line's box: one pixel a row.
                for (int y = box.top; y <= box.bottom; ++y, row += stride)
                    row[box.left] = colour;
                continue;
            }
            for (int y = box.top; y <= box.bottom; ++y, row += stride)
                std::fill_n(row + box.left, n, colour);
        }
        ink->boxes.clear();
        return;
    }
    if (ink != nullptr) {
        // The record starts with this fill; its room is taken once.
        try {
            ink->boxes.clear();
            ink->boxes.reserve(Ink::kMaxBoxes);
            ink->width = canvas.width;
            ink->height = canvas.height;
            ink->fill = colour;
            ink->full = false;
        } catch (...) {
            ink->width = ink->height = 0; // no record: every fill stays whole
        }
    }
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
    if (Inside(canvas, x, y)) {
        MarkInk(canvas, x, y, x, y);
        canvas.pixels[static_cast<std::ptrdiff_t>(y) * canvas.stride + x] = colour;
    }
}

void DrawLine(Canvas& canvas, int x0, int y0, int x1, int y1, Rgb colour) noexcept {
    MarkInk(canvas, x0, y0, x1, y1);
    if (Inside(canvas, x0, y0) && Inside(canvas, x1, y1))
        TraceInside(canvas, x0, y0, x1, y1, colour);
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
        // Levels beyond the full scale are clamped onto it before scaling,
        // so the table's ends stand for them.
        static thread_local ScaleTables tables;
        const std::int32_t* xs = tables.SampleXs(width);
        const ScaleTables::Levels* ys = tables.LevelYs(fullScale, height);
        std::string_view rest = text;
        std::string_view item;
        auto next = [&](std::int32_t& level) {
            if (TakePlainItem(rest, level))
                return true;
            if (!NextSampleItem(rest, item))
                return false;
            level = station::text::StrToInt(item);
            return true;
        };
        auto yOf = [&](std::int32_t level) {
            return ys != nullptr ? ys->y[static_cast<std::size_t>(
                                       std::clamp<std::int32_t>(level, 0, fullScale))]
                                 : LevelY(level, fullScale, height);
        };
        int penX = 0, penY = 0;
        std::int32_t level;
        if (width > kInset && height > kInset) {
            // Every point of the curve lies on the canvas (ScaleValue keeps
            // its results between the plot area's edges, which are on it),
            // so nothing is clipped and the ink is noted here, once a box.
            CurveInk ink(canvas);
            Rgb* const pixels = canvas.pixels;
            const std::ptrdiff_t stride = canvas.stride;
            for (int i = 1; i <= kSampleCount && next(level); ++i) {
                const int x = xs[i - 1];
                const int y = yOf(level);
                if (i > 1)
                    TraceInside(canvas, penX, penY, x, y, colour);
                ink.Add(i > 1 ? penX : x, i > 1 ? penY : y, x, y);
                pixels[y * stride + x] = colour;
                penX = x;
                penY = y;
            }
            break;
        }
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
