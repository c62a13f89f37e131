// The notice that says why a connect failed: the errors that mean refused,
// timed out, unreachable or a name not resolved are named so; any other
// error is told in its own words, on one line.
#include "link/connect_failure.h"
#include "link/link_errors.h"
#include "text/number_text.h"

#include <QTest>

#include <netdb.h>

#include <cerrno>
#include <memory>

Q_DECLARE_METATYPE(std::shared_ptr<std::exception>)

class TestConnectFailure : public QObject {
    Q_OBJECT

private slots:
    void reasons_data() {
        QTest::addColumn<std::shared_ptr<std::exception>>("error");
        QTest::addColumn<QString>("notice");
        auto socket = [](int code, const char* text) {
            return std::shared_ptr<std::exception>(new station::link::SocketError(code, text));
        };
        const QString head = "connect to 127.0.0.1:8090 failed: ";
        QTest::newRow("refused") << socket(ECONNREFUSED, "Connection refused") << head + "refused";
        QTest::newRow("timed out")
            << socket(ETIMEDOUT, "Connection timed out") << head + "timed out";
        QTest::newRow("network unreachable")
            << socket(ENETUNREACH, "Network is unreachable") << head + "unreachable";
        QTest::newRow("host unreachable")
            << socket(EHOSTUNREACH, "No route to host") << head + "unreachable";
        QTest::newRow("no such name")
            << socket(EAI_NONAME, "Name or service not known") << head + "name not resolved";
        QTest::newRow("lookup failed for now")
            << socket(EAI_AGAIN, "Temporary failure in name resolution")
            << head + "name not resolved";
        QTest::newRow("other system error")
            << socket(EACCES, "Permission denied") << head + "Socket Error # 13 Permission denied";
        QTest::newRow("no system error")
            << std::shared_ptr<std::exception>(new std::runtime_error("bad\r\n\r\nthing"))
            << head + "bad thing";
        QTest::newRow("unknown") << std::shared_ptr<std::exception>() << head + "unknown error";
    }
    void reasons() {
        QFETCH(std::shared_ptr<std::exception>, error);
        QFETCH(QString, notice);
        QCOMPARE(QString::fromStdString(
                     station::link::ConnectFailureNotice("127.0.0.1", "8090", error.get())),
                 notice);
    }

    // The words through the translation, the reason among them; the host,
    // port and error texts as bytes of the same code, in UTF-8.
    void translatedInUtf8() {
        const auto translate = [](const char* context, const char* text) {
            if (std::string_view(context) != "Notice")
                return std::string("wrong context");
            if (std::string_view(text) == "connect to %1:%2 failed: %3")
                return std::string("%3 <- %1 (%2)");
            return "[" + std::string(text) + "]";
        };
        const station::link::SocketError refused(ECONNREFUSED, "Connection refused");
        QCOMPARE(QString::fromStdString(
                     station::link::ConnectFailureNotice("h\xE9", "80", &refused, translate)),
                 QString::fromUtf8("[refused] <- h\u00E9 (80)"));
        const std::runtime_error other("caf\xE9");
        QCOMPARE(QString::fromStdString(
                     station::link::ConnectFailureNotice("h", "80", &other, translate)),
                 QString::fromUtf8("caf\u00E9 <- h (80)"));
        QCOMPARE(QString::fromStdString(
                     station::link::ConnectFailureNotice("h", "80", nullptr, translate)),
                 QString("[unknown error] <- h (80)"));
    }

    // A port text that is no number is told as the text it was.
    void portTextAsTyped() {
        try {
            station::text::StrToInt("80 90");
            QFAIL("no error");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromStdString(station::link::ConnectFailureNotice("h", "80 90", &e)),
                     QString("connect to h:80 90 failed: '80 90' is not a valid integer value"));
        }
    }
};

QTEST_APPLESS_MAIN(TestConnectFailure)
#include "tst_connect_failure.moc"
