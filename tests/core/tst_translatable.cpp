// The %1-style arguments of translated patterns in Qt-free code: each
// number replaced once by its argument, in the pattern's order, which a
// translation may change; what names no argument stays as it is.
#include "text/translatable.h"

#include <QTest>

// Checks station::text::Substitute against a table of patterns, one row per rule. QtTest runs
// substitute() once for each row of substitute_data(); the rows hold QStrings, which the test
// turns into UTF-8 std::strings for the call and back for the comparison.
class TestTranslatable : public QObject {
    Q_OBJECT

private slots:
    void substitute_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one") << "connected to %1" << QStringList{"127.0.0.1:8090"}
                             << "connected to 127.0.0.1:8090";
        QTest::newRow("reordered")
            << "%2 个字段中有 %1 个" << QStringList{"3", "39"} << "39 个字段中有 3 个";
        QTest::newRow("twice") << "%1-%1" << QStringList{"a"} << "a-a";
        // The "%2" put in for %1 is not scanned again: replacing one number after the other would
        // give "x and x".
        QTest::newRow("an argument that looks like a pattern")
            << "%1 and %2" << QStringList{"%2", "x"} << "%2 and x";
        QTest::newRow("no such argument") << "%1 %3" << QStringList{"a"} << "a %3";
        QTest::newRow("a lone percent") << "100% at %1%" << QStringList{"5"} << "100% at 5%";
        QTest::newRow("percent zero") << "%0 %1" << QStringList{"a"} << "%0 a";
        QTest::newRow("empty argument") << "[%1]" << QStringList{""} << "[]";
        QTest::newRow("no arguments") << "plain" << QStringList{} << "plain";
    }
    void substitute() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        // Owns the bytes the views point into, so it is filled before any view is taken: a growing
        // vector moves its strings.
        std::vector<std::string> held;
        for (const QString& a : args)
            held.push_back(a.toStdString());
        std::vector<std::string_view> views(held.begin(), held.end());
        std::string out;
        // A braced list has its length fixed when compiled, so each count needs its own call; a
        // row with three arguments would need another case.
        switch (views.size()) {
        case 0:
            out = station::text::Substitute(pattern.toStdString(), {});
            break;
        case 1:
            out = station::text::Substitute(pattern.toStdString(), {views[0]});
            break;
        default:
            out = station::text::Substitute(pattern.toStdString(), {views[0], views[1]});
            break;
        }
        QCOMPARE(QString::fromStdString(out), expected);
    }
};

QTEST_APPLESS_MAIN(TestTranslatable)
#include "tst_translatable.moc"
