// The CCD window (placeholder until the viewer lands).
#pragma once

#include <QWidget>

#include <string>

class TForm2 : public QWidget {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

    void DrawOrigin(std::string text);
    void DrawBinary(std::string text);
    void DrawGlitch(std::string text);
    void DrawRisingEdge(std::string text);
    void DrawFallingEdge(std::string text);
    void DrawMedian(std::string text);
    void DrawMedianOffset(std::string text);
    void DrawThreshold(std::string text);
    void DrawEdgePixels(std::string text);
};
