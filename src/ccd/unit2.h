// The CCD window: three image panes that plot the robot's line-scan data as
// the nine CCD items of the main window's fields hold it. The redraw pass
// (which drawer when) belongs to the telemetry tick; this window only draws
// what it is handed. What a plot computes lives in ccd/ccd_plot.h.
#pragma once

#include "ccd/ccd_plot.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// An image pane: an off-screen picture shown unscaled at the pane's origin.
// There is no picture until the first drawing; until then the pane shows the
// window background.
class CcdPane : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    bool hasPicture() const { return !picture_.isNull(); }
    const QImage& picture() const { return picture_; }

    // The picture as a drawing surface. The first call creates it at the
    // pane's current size, filled white. Every call marks the pane for
    // repainting; the repaint runs later from the event loop, so it shows
    // whatever the caller goes on to draw, even if it stops half-way.
    station::ccd::Canvas canvas();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

class TForm2 : public QWidget {
    Q_OBJECT

public:
    using PlotKind = station::ccd::PlotKind;

    explicit TForm2(QWidget* parent = nullptr);

    CcdPane* ImageOrigin = nullptr; // raw samples, threshold
    CcdPane* ImageBinary = nullptr; // binarised samples
    CcdPane* ImageGlitch = nullptr; // deglitched samples, edges, centre, margins

    static double ScaleValue(double value, double inStart, double inEnd, double outStart,
                             double outEnd) {
        return station::ccd::ScaleValue(value, inStart, inEnd, outStart, outEnd);
    }

    // Plots one item text into `pane` (see station::ccd::PlotCcd). An empty
    // text returns at once and does not even create the pane's picture.
    // Throws station::text::ConvertError for a text that is not an integer.
    void PlotCcd(CcdPane* pane, std::string_view text, std::int32_t fullScale, PlotKind kind,
                 const QColor& colour);

    // The drawers, one per CCD item (fields 71 to 78 and 95). Each takes the
    // field's text as wire bytes.
    void DrawOrigin(std::string text);       // 71: raw curve
    void DrawBinary(std::string text);       // 72: binarised curve
    void DrawGlitch(std::string text);       // 73: deglitched curve
    void DrawRisingEdge(std::string text);   // 74: blue marker
    void DrawFallingEdge(std::string text);  // 75: blue marker
    void DrawMedian(std::string text);       // 76: red marker
    void DrawMedianOffset(std::string text); // 77: not drawn
    void DrawThreshold(std::string text);    // 78: red level line on the raw pane
    void DrawEdgePixels(std::string text);   // 95: two green margin markers

    // The redraw pass: each CCD item's field key with its drawer, in the
    // order of the pass (fields 71 to 78, then 95). Each pane's curve comes
    // before that pane's markers, since a curve clears its pane.
    using Drawer = void (TForm2::*)(std::string);
    struct PassStep {
        std::string_view key;
        Drawer draw;
    };
    static constexpr std::array<PassStep, 9> kPass{{{"71", &TForm2::DrawOrigin},
                                                    {"72", &TForm2::DrawBinary},
                                                    {"73", &TForm2::DrawGlitch},
                                                    {"74", &TForm2::DrawRisingEdge},
                                                    {"75", &TForm2::DrawFallingEdge},
                                                    {"76", &TForm2::DrawMedian},
                                                    {"77", &TForm2::DrawMedianOffset},
                                                    {"78", &TForm2::DrawThreshold},
                                                    {"95", &TForm2::DrawEdgePixels}}};

private:
    CcdPane* MakePane(const char* name, int left, int top, int width, int height);
};
