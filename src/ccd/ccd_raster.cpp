#include "ccd/ccd_raster.h"

#include <algorithm>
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

// Lines up to this many pixels are traced without branches.
inline constexpr int kShortLine = 8;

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
        // Every step moves along the major axis: there are max(dx, -dy).
        const int n = std::max(dx, -dy);
        if (n <= kShortLine) {
            // The same steps without branches on the error term: which of
            // the two steps a pixel takes is as good as random on a short
            // sloped segment (a curve's, between two sample indexes). Every
            // step moves along the major axis, so only the minor step is
            // decided.
            if (dx >= -dy) {
                for (int k = 0; k < n; ++k) {
                    *p = colour;
                    const bool stepsY = 2 * err <= dx;
                    err += dy + (stepsY ? dx : 0);
                    p += sx + (stepsY ? stepY : 0);
                }
            } else {
                for (int k = 0; k < n; ++k) {
                    *p = colour;
                    const bool stepsX = 2 * err >= dy;
                    err += dx + (stepsX ? dy : 0);
                    p += stepY + (stepsX ? sx : 0);
                }
            }
            return;
        }
        // A long line (a curve's jump spans a few columns and many rows):
        // the minor step is rare, and a branch on it is well predicted.
        for (int k = 0; k < n; ++k) {
            *p = colour;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                p += sx;
            }
            if (e2 <= dx) {
                err += dx;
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

// Refills are written in stores of kChunk pixels: every pixel outside the
// ink record's boxes and bands holds the fill colour already, so a store may
// run past its box (never past the row), and a narrow box's row, or a
// band's, is one store.
inline constexpr int kChunk = Ink::kBandWidth;
constexpr Ink::Band kNoBand{std::numeric_limits<std::int32_t>::max(),
                            std::numeric_limits<std::int32_t>::min()};

// What filling a box costs, in stores, with a few for each row's start.
inline std::int64_t FillCost(const Ink::Box& b) noexcept {
    const std::int64_t rows = b.bottom - b.top + 1;
    return rows * ((b.right - b.left + kChunk) / kChunk + 2);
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
    // Never into a box of the curve: the boxes after it are what a repeat
    // of the curve erases.
    if (ink->boxes.size() > ink->curveBoxes) {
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

// Writes `colour` over every box, on a canvas whose pixels outside the boxes
// hold it already.
void RefillBoxes(const Canvas& c, const std::vector<Ink::Box>& boxes, Rgb colour) noexcept {
    const std::ptrdiff_t stride = c.stride;
    Rgb* const pixels = c.pixels;
    Rgb chunk[kChunk];
    std::fill_n(chunk, kChunk, colour);
    for (const Ink::Box& box : boxes) {
        Rgb* row = pixels + box.top * stride;
        const int rows = box.bottom - box.top + 1;
        if (box.left == box.right) {
            // A vertical line's box: one pixel a row.
            for (int y = 0; y < rows; ++y, row += stride)
                row[box.left] = colour;
            continue;
        }
        if (c.width < kChunk) {
            for (int y = 0; y < rows; ++y, row += stride)
                std::fill(row + box.left, row + box.right + 1, colour);
            continue;
        }
        // Stores from the box's left edge on, the last one ending at its
        // right edge (or at the row's start, for a box near it).
        const int last = std::max(box.right + 1 - kChunk, 0);
        for (int y = 0; y < rows; ++y, row += stride) {
            for (int x = box.left; x < last; x += kChunk)
                std::memcpy(row + x, chunk, sizeof chunk);
            std::memcpy(row + last, chunk, sizeof chunk);
        }
    }
}

// Writes `colour` over every band's rows and empties the bands, on a canvas
// at least a band wide whose pixels outside them hold the colour already.
void RefillBands(const Canvas& c, std::vector<Ink::Band>& bands, Rgb colour) noexcept {
    const std::ptrdiff_t stride = c.stride;
    Rgb chunk[kChunk];
    std::fill_n(chunk, kChunk, colour);
    for (std::size_t b = 0; b < bands.size(); ++b) {
        Ink::Band& band = bands[b];
        if (band.top > band.bottom)
            continue;
        // The last band may be narrower: its store ends at the row's end.
        const int x = std::min(static_cast<int>(b) * kChunk, c.width - kChunk);
        Rgb* p = c.pixels + band.top * stride + x;
        for (int y = band.top; y <= band.bottom; ++y, p += stride)
            std::memcpy(p, chunk, sizeof chunk);
        band = kNoBand;
    }
}

// The ink of one curve on a canvas at least a band wide, all of whose
// points lie on it: each run's and short segment's rows added to the bands
// of its columns, and a tall segment (a jump between levels, a few columns
// wide) a box of its own, whose rows are one store each where the bands
// would take one a band.
class BandInk {
public:
    explicit BandInk(Ink* ink) noexcept : ink_(ink), bands_(ink->bands.data()) {}

    void Add(int x0, int y0, int x1, int y1) noexcept {
        const int top = std::min(y0, y1), bottom = std::max(y0, y1);
        const int left = std::min(x0, x1), right = std::max(x0, x1);
        if (bottom - top > kChunk && right - left < kChunk) {
            if (ink_->boxes.size() >= Ink::kMaxBoxes)
                ink_->full = true;
            else if (!ink_->full)
                ink_->boxes.push_back({left, top, right, bottom}); // within the capacity reserved
            return;
        }
        const int last = right / kChunk;
        for (int b = left / kChunk; b <= last; ++b) {
            bands_[b].top = std::min(bands_[b].top, top);
            bands_[b].bottom = std::max(bands_[b].bottom, bottom);
        }
    }

private:
    Ink* ink_;
    Ink::Band* bands_;
};

// Ink that is not noted: the canvas has no valid record.
struct NoInk {
    void Add(int, int, int, int) noexcept {}
};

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

// A curve through the points (x[i], y[i]), i < n, all on the canvas: the
// pixels of the lines from each point to the next, and every point. A run
// of points at one height is one row (the binarised curves are a few such
// runs); the segment between runs is traced. The ink is noted a run and a
// segment at a time.
template <class Noter>
void TraceCurve(Canvas& c, const std::int32_t* x, const std::int32_t* y, int n, Rgb colour,
                Noter& ink) noexcept {
    Rgb* const pixels = c.pixels;
    const std::ptrdiff_t stride = c.stride;
    for (int i = 0; i < n;) {
        int j = i;
        while (j + 1 < n && y[j + 1] == y[i])
            ++j;
        // x runs one way only, as the indexes do.
        const int from = std::min(x[i], x[j]), to = std::max(x[i], x[j]);
        Rgb* row = pixels + y[i] * stride;
        if (from == to)
            row[from] = colour;
        else
            std::fill(row + from, row + to + 1, colour);
        // A single point after the first lies in the box of the segment
        // that ends on it.
        if (j > i || i == 0)
            ink.Add(from, y[i], to, y[i]);
        if (j + 1 == n)
            break;
        // Up to the next run, which sets its first point.
        Trace<false>(c, x[j], y[j], x[j + 1], y[j + 1], colour);
        ink.Add(x[j], y[j], x[j + 1], y[j + 1]);
        i = j + 1;
    }
}

bool RecordHolds(const Canvas& c) noexcept {
    const Ink* ink = c.ink;
    return ink != nullptr && !ink->full && ink->width == c.width && ink->height == c.height;
}

// Draws the curve on a canvas just filled (its record, if any, empty) and
// notes it as the record's curve.
} // namespace

void DrawCurveInside(Canvas& c, const std::int32_t* x, const std::int32_t* y, int n,
                     Rgb colour) noexcept {
    Ink* const ink = c.ink;
    if (!RecordHolds(c)) {
        NoInk none; // the next fill is a whole one anyway
        TraceCurve(c, x, y, n, colour, none);
        return;
    }
    if (!ink->bands.empty()) {
        BandInk bands(ink);
        TraceCurve(c, x, y, n, colour, bands);
    } else {
        CurveInk boxes(c);
        TraceCurve(c, x, y, n, colour, boxes);
    }
    if (ink->full)
        return;
    ink->curvePoints = n;
    ink->curveColour = colour;
    ink->curveBoxes = ink->boxes.size();
    std::copy_n(y, n, ink->curveY);
}

// Whether the canvas shows, on white, the record's curve with exactly these
// points and colour and, after it, only the ink of the record's later boxes.
bool RepeatsCurve(const Canvas& c, const std::int32_t* y, int n, Rgb colour) noexcept {
    const Ink* ink = c.ink;
    return RecordHolds(c) && ink->fill == kWhite && ink->curvePoints == n &&
           ink->curveColour == colour &&
           std::memcmp(y, ink->curveY, sizeof *y * static_cast<std::size_t>(n)) == 0;
}

namespace {

// The pixels of the line from (x0, y0) up to (x1, y1) exclusive that lie in
// `box`: the steps of Trace, each pixel tested, up to the step that leaves
// the box for good (x and y each move one way only).
void TraceIn(Canvas& c, const Ink::Box& box, int x0, int y0, int x1, int y1, Rgb colour) noexcept {
    if (std::max(x0, x1) < box.left || std::min(x0, x1) > box.right || std::max(y0, y1) < box.top ||
        std::min(y0, y1) > box.bottom)
        return;
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    Rgb* const pixels = c.pixels;
    const std::ptrdiff_t stride = c.stride;
    // Past these, a step never comes back into the box.
    const int xOut = sx > 0 ? box.right : box.left;
    const int yOut = sy > 0 ? box.bottom : box.top;
    while (x0 != x1 || y0 != y1) {
        if ((x0 - xOut) * sx > 0 || (y0 - yOut) * sy > 0)
            return;
        if (x0 >= box.left && x0 <= box.right && y0 >= box.top && y0 <= box.bottom)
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
}

// Draws the pixels of TraceCurve's curve that lie in `box`, and no other.
void TraceCurveIn(Canvas& c, const Ink::Box& box, const std::int32_t* x, const std::int32_t* y,
                  int n, Rgb colour) noexcept {
    for (int i = 0; i < n;) {
        int j = i;
        while (j + 1 < n && y[j + 1] == y[i])
            ++j;
        if (y[i] >= box.top && y[i] <= box.bottom) {
            const int from = std::max(std::min(x[i], x[j]), box.left);
            const int to = std::min(std::max(x[i], x[j]), box.right);
            if (from <= to)
                std::fill(c.pixels + y[i] * static_cast<std::ptrdiff_t>(c.stride) + from,
                          c.pixels + y[i] * static_cast<std::ptrdiff_t>(c.stride) + to + 1, colour);
        }
        if (j + 1 == n)
            break;
        TraceIn(c, box, x[j], y[j], x[j + 1], y[j + 1], colour);
        i = j + 1;
    }
}

} // namespace

// The white fill and the curve of RepeatsCurve: the record's later boxes
// are made white (exactly: elsewhere the curve's pixels stand), then the
// curve's pixels in them are put back. The record keeps the curve.
void RepeatCurve(Canvas& c, const std::int32_t* x, const std::int32_t* y, int n,
                 Rgb colour) noexcept {
    Ink& ink = *c.ink;
    const std::ptrdiff_t stride = c.stride;
    for (std::size_t k = ink.curveBoxes; k < ink.boxes.size(); ++k) {
        const Ink::Box& b = ink.boxes[k];
        Rgb* row = c.pixels + b.top * stride;
        if (b.left == b.right) {
            for (int r = b.top; r <= b.bottom; ++r, row += stride)
                row[b.left] = kWhite;
            continue;
        }
        for (int r = b.top; r <= b.bottom; ++r, row += stride)
            std::fill(row + b.left, row + b.right + 1, kWhite);
    }
    for (std::size_t k = ink.curveBoxes; k < ink.boxes.size(); ++k)
        TraceCurveIn(c, ink.boxes[k], x, y, n, colour);
    ink.boxes.resize(ink.curveBoxes);
}

void FillCanvas(Canvas& canvas, Rgb colour) noexcept {
    if (canvas.width <= 0 || canvas.height <= 0)
        return;
    Ink* ink = canvas.ink;
    if (ink != nullptr) {
        ink->curvePoints = -1; // no curve since this fill yet
        ink->curveBoxes = 0;
    }
    if (ink != nullptr && !ink->full && ink->width == canvas.width &&
        ink->height == canvas.height && ink->fill == colour) {
        // Only what was drawn since the last fill differs from it.
        RefillBoxes(canvas, ink->boxes, colour);
        ink->boxes.clear();
        RefillBands(canvas, ink->bands, colour);
        return;
    }
    if (ink != nullptr) {
        // The record starts with this fill; its room is taken once.
        try {
            ink->boxes.clear();
            ink->boxes.reserve(Ink::kMaxBoxes);
            ink->bands.assign(canvas.width >= kChunk ? (canvas.width + kChunk - 1) / kChunk : 0,
                              kNoBand);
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

} // namespace station::ccd
