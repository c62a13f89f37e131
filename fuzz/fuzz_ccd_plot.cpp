// The CCD drawers on arbitrary item texts, into the real panes of a CCD
// window (offscreen). Nothing may crash or write outside a pane's picture;
// a text is either drawn or rejected with the conversion error.
#include "ccd/unit2.h"
#include "text/number_text.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

TForm2& Window() {
    static int argc = 1;
    static char name[] = "fuzz_ccd_plot";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    static TForm2 window;
    return window;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Window();
    return 0;
}

// The first byte picks the drawer; the rest is the item text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    TForm2& w = Window();
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        (w.*TForm2::kPass[data[0] % TForm2::kPass.size()].draw)(text);
    } catch (const station::text::ConvertError&) {
        // A text that is not an integer where one is needed: reported, not a fault.
    }
    for (const CcdPane* pane : {w.ImageOrigin, w.ImageBinary, w.ImageGlitch})
        if (pane->hasPicture() && pane->picture().size() != pane->size())
            std::abort();
    return 0;
}
