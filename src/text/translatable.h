// Marks a text of Qt-free code that the windows show translated: the marker
// leaves the text as it is (so the library stays free of Qt), and lupdate,
// which reads the marker by its name, lists the text under `context` in the
// .ts files. The Qt side shows it with QCoreApplication::translate(context,
// text), the same two arguments.
#pragma once

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif
