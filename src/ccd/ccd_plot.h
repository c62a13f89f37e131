// The CCD plots without a window: scaling of sample indexes and levels to
// pane coordinates, the reading of sample lists, a 1-pixel rasteriser onto a
// raw 32-bit pixel buffer, and PlotCcd itself. TForm2 hands each pane's
// picture in as a Canvas; tests, benchmarks and fuzzers use a plain buffer.
//
// Nothing here allocates per point: texts are read through string_views and
// every pixel is written straight into the buffer (a canvas's ink record is
// sized once, at its first fill).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace station::ccd {

// A pixel in QImage::Format_RGB32 layout: 0xffRRGGBB.
using Rgb = std::uint32_t;

inline constexpr Rgb kBlack = 0xff000000u;
inline constexpr Rgb kBlue = 0xff0000ffu;
inline constexpr Rgb kRed = 0xffff0000u;
inline constexpr Rgb kGreen = 0xff008000u;
inline constexpr Rgb kWhite = 0xffffffffu;

// Samples per scan line; sample indexes run from 1 to kSampleCount.
inline constexpr int kSampleCount = 128;
// The plot area is the pane shrunk by this many pixels on every side.
inline constexpr int kInset = 5;
// Full scales of the raw samples and of the binarised / deglitched ones.
inline constexpr std::int32_t kRawFullScale = 4095;
inline constexpr std::int32_t kBinaryFullScale = 1;

// What PlotCcd draws. Values other than these three draw nothing after the
// common steps (a cast from any int is allowed).
enum class PlotKind : int { Curve = 0, VerticalMarker = 1, HorizontalMarker = 2 };

// What has been drawn on a canvas since it was last filled with one colour:
// the boxes around every line and pixel drawn (a marker is one line), and
// for the curves the rows drawn in each band of kBandWidth columns (a curve
// runs from left to right, so a band holds a few of its rows). With it, the
// next fill in the same colour rewrites only those boxes and bands, and
// every pixel comes out as a fill of the whole canvas would leave it. Valid
// only while nothing but the functions below writes to the pixels; a record
// for another size, none yet, or one that outgrew kMaxBoxes makes the next
// fill a whole one, which starts the record again.
struct Ink {
    static constexpr std::size_t kMaxBoxes = 2048;
    static constexpr int kBandWidth = 8;
    struct Box {
        std::int32_t left, top, right, bottom; // inclusive, on the canvas
    };
    struct Band {
        std::int32_t top, bottom; // rows, inclusive; none drawn when top > bottom
    };
    int width = 0; // the canvas size the record is for; 0: no record
    int height = 0;
    Rgb fill = 0;
    bool full = false; // more boxes than kMaxBoxes were drawn
    std::vector<Box> boxes;
    // Band b covers columns b * kBandWidth up to the next band's; none for
    // a canvas narrower than one band, whose curves are noted as boxes.
    std::vector<Band> bands;
    // The curve drawn first after the last fill, all of whose points lie on
    // the canvas: how many points (none when negative), their rows (their
    // columns follow from the width), its colour, and how many of `boxes`
    // are its own; the boxes after those were drawn after it. A white fill
    // followed by the same curve in the same colour leaves every pixel as
    // erasing only that later ink and drawing the curve back under it does.
    int curvePoints = -1;
    Rgb curveColour = 0;
    std::size_t curveBoxes = 0;
    std::int32_t curveY[kSampleCount] = {};
};

// A pane's picture: `height` rows of `stride` pixels, of which the first
// `width` are the pane's. Width and height are the pane's size and are read
// at every call. `ink`, when given, is the picture's own record (see Ink).
struct Canvas {
    std::uint32_t* pixels;
    int width;
    int height;
    int stride;
    Ink* ink = nullptr;
};

// Clamps `value` into the closed interval between the input bounds (either
// order), then maps it linearly onto the output bounds:
//   outStart + (value - inStart) / (inEnd - inStart) * (outEnd - outStart)
// evaluated in exactly that order. The input bounds must differ.
double ScaleValue(double value, double inStart, double inEnd, double outStart,
                  double outEnd) noexcept;

// A ScaleValue result as a pixel coordinate: truncated toward zero. Values
// beyond the 32-bit range saturate and NaN (equal input bounds) gives 0, so
// that a degenerate full scale cannot make the conversion undefined.
std::int32_t TruncateCoordinate(double value) noexcept;

// x of sample index `index` on a pane `width` wide: indexes 1..128 map onto
// kInset..width - kInset, others are clamped to the nearer edge.
std::int32_t SampleX(std::int32_t index, int width) noexcept;
// y of level `level` on a pane `height` high: 0..fullScale map onto
// height - kInset (bottom) .. kInset (top), others are clamped.
std::int32_t LevelY(std::int32_t level, std::int32_t fullScale, int height) noexcept;

// Takes the next item of a sample list ("12,40,7,") off the front of `rest`.
// Returns true with `item` = the text before the first comma and `rest` =
// the text after it. Returns false when `rest` is empty, or when it holds no
// comma: such a trailing piece is no item and is discarded (`rest` becomes
// empty).
bool NextSampleItem(std::string_view& rest, std::string_view& item) noexcept;

// Pixel operations; pixels outside the canvas are skipped.
void FillCanvas(Canvas& canvas, Rgb colour) noexcept;
void SetPixel(Canvas& canvas, int x, int y, Rgb colour) noexcept;
// A 1-pixel line from (x0, y0) up to, but not including, (x1, y1).
void DrawLine(Canvas& canvas, int x0, int y0, int x1, int y1, Rgb colour) noexcept;

// Plots one CCD item into `canvas`:
// - empty text: nothing at all;
// - Curve: fills the whole canvas white, then a polyline in `colour` through
//   the samples of the list (at most 128), each sample point set explicitly;
// - VerticalMarker: the whole text is a sample index; a line from the bottom
//   to the top of the plot area, both ends included (fullScale unused);
// - HorizontalMarker: the whole text is a level; a line from the right to
//   the left edge of the plot area, both ends included.
// A text that is not an integer throws station::text::ConvertError (from
// station::text::StrToInt); what was drawn before it stays.
void PlotCcd(Canvas& canvas, std::string_view text, std::int32_t fullScale, PlotKind kind,
             Rgb colour);

// The sample indexes of the two margin lines for an edge pixel count n: the
// first and the last pixel inside n pixels at each end, n + 1 and 128 - n.
// Computed without overflow and saturated to the 32-bit range, so every n
// still lands one line on each side after clamping.
struct MarginIndexes {
    std::int32_t first;
    std::int32_t last;
};
MarginIndexes EdgePixelIndexes(std::int32_t n) noexcept;

} // namespace station::ccd
