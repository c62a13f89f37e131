#include "ccd/unit2.h"

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setWindowTitle("Form2");
}

void TForm2::DrawOrigin(std::string) {}
void TForm2::DrawBinary(std::string) {}
void TForm2::DrawGlitch(std::string) {}
void TForm2::DrawRisingEdge(std::string) {}
void TForm2::DrawFallingEdge(std::string) {}
void TForm2::DrawMedian(std::string) {}
void TForm2::DrawMedianOffset(std::string) {}
void TForm2::DrawThreshold(std::string) {}
void TForm2::DrawEdgePixels(std::string) {}
