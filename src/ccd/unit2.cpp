#include "ccd/unit2.h"

#include "text/number_text.h"

#include <QPainter>

using namespace station::ccd;

namespace {

const QColor kBlackPen(0, 0, 0);
const QColor kBluePen(0, 0, 255);
const QColor kRedPen(255, 0, 0);
const QColor kGreenPen(0, 128, 0);

} // namespace

Canvas CcdPane::canvas() {
    if (picture_.isNull()) {
        picture_ = QImage(size(), QImage::Format_RGB32);
        picture_.fill(Qt::white);
    }
    update();
    return {reinterpret_cast<std::uint32_t*>(picture_.bits()), picture_.width(), picture_.height(),
            static_cast<int>(picture_.bytesPerLine() / sizeof(std::uint32_t))};
}

void CcdPane::paintEvent(QPaintEvent*) {
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setObjectName("Form2");
    setWindowTitle("Form2");
    // Closing this window hides it (the default without WA_DeleteOnClose);
    // only closing the main window ends the program, even with this one open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(657, 449);
    move(1015, 420);
    // No layout: the panes keep their place and size when the window is
    // resized, and so their pictures keep the size they were created at.
    ImageOrigin = MakePane("ImageOrigin", 8, 8, 640, 256);
    ImageBinary = MakePane("ImageBinary", 8, 272, 640, 81);
    ImageGlitch = MakePane("ImageGlitch", 8, 360, 640, 81);
}

CcdPane* TForm2::MakePane(const char* name, int left, int top, int width, int height) {
    auto* pane = new CcdPane(this);
    pane->setObjectName(name);
    pane->setGeometry(left, top, width, height);
    return pane;
}

void TForm2::PlotCcd(CcdPane* pane, std::string_view text, std::int32_t fullScale, PlotKind kind,
                     const QColor& colour) {
    if (text.empty())
        return;
    station::ccd::Canvas canvas = pane->canvas();
    station::ccd::PlotCcd(canvas, text, fullScale, kind, colour.rgb());
}

void TForm2::DrawOrigin(std::string text) {
    PlotCcd(ImageOrigin, text, kRawFullScale, PlotKind::Curve, kBlackPen);
}

void TForm2::DrawBinary(std::string text) {
    PlotCcd(ImageBinary, text, kBinaryFullScale, PlotKind::Curve, kBlackPen);
}

void TForm2::DrawGlitch(std::string text) {
    PlotCcd(ImageGlitch, text, kBinaryFullScale, PlotKind::Curve, kBlackPen);
}

void TForm2::DrawRisingEdge(std::string text) {
    PlotCcd(ImageGlitch, text, kBinaryFullScale, PlotKind::VerticalMarker, kBluePen);
}

void TForm2::DrawFallingEdge(std::string text) {
    PlotCcd(ImageGlitch, text, kBinaryFullScale, PlotKind::VerticalMarker, kBluePen);
}

void TForm2::DrawMedian(std::string text) {
    PlotCcd(ImageGlitch, text, kBinaryFullScale, PlotKind::VerticalMarker, kRedPen);
}

// The centre deviation is shown in its field only.
void TForm2::DrawMedianOffset(std::string) {}

void TForm2::DrawThreshold(std::string text) {
    PlotCcd(ImageOrigin, text, kRawFullScale, PlotKind::HorizontalMarker, kRedPen);
}

// Converted before anything else: an empty field 95 is an error on every
// pass, unlike the other items.
void TForm2::DrawEdgePixels(std::string text) {
    const MarginIndexes at = EdgePixelIndexes(station::text::StrToInt(text));
    PlotCcd(ImageGlitch, std::to_string(at.first), kBinaryFullScale, PlotKind::VerticalMarker,
            kGreenPen);
    PlotCcd(ImageGlitch, std::to_string(at.last), kBinaryFullScale, PlotKind::VerticalMarker,
            kGreenPen);
}
