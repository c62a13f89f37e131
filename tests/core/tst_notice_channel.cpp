// The notice channel passes a topic's notice on once per change of state.
#include "notice/notice_channel.h"

#include <QtTest>

#include <string>
#include <vector>

// Scripts of posts and resets run through a channel with one sink, and what the sink receives is
// compared with what should pass. A second test, without a sink, checks what Post returns and what
// Last holds. Each run builds its own channel, so no remembered text carries over from one row to
// the next.
class TestNoticeChannel : public QObject {
    Q_OBJECT

private slots:
    void oncePerChangeOfState_data() {
        QTest::addColumn<QStringList>("posts"); // "topic=text"
        QTest::addColumn<QStringList>("passed");
        QTest::newRow("repeat held back")
            << QStringList{"a=lost", "a=lost", "a=lost"} << QStringList{"a=lost"};
        QTest::newRow("change passes") << QStringList{"a=lost", "a=back", "a=lost"}
                                       << QStringList{"a=lost", "a=back", "a=lost"};
        QTest::newRow("topics apart")
            << QStringList{"a=x", "b=x", "a=x", "b=y"} << QStringList{"a=x", "b=x", "b=y"};
        // The entry "!a" calls Reset("a"), so the next a=x passes again; the one after it is a
        // repeat and is held back, which leaves two.
        QTest::newRow("reset lets a repeat through")
            << QStringList{"a=x", "!a", "a=x", "a=x"} << QStringList{"a=x", "a=x"};
    }
    void oncePerChangeOfState() {
        QFETCH(QStringList, posts);
        QFETCH(QStringList, passed);
        station::notice::NoticeChannel channel;
        QStringList seen;
        channel.AddSink([&](std::string_view topic, std::string_view text) {
            seen << QString::fromStdString(std::string(topic) + "=" + std::string(text));
        });
        for (const QString& p : posts) {
            if (p.startsWith('!')) {
                channel.Reset(p.mid(1).toStdString());
                continue;
            }
            // Each post needs its "=", or parts[1] is out of range.
            const auto parts = p.split('=');
            channel.Post(parts[0].toStdString(), parts[1].toStdString());
        }
        QCOMPARE(seen, passed);
    }

    void lastIsKeptPerTopic() {
        station::notice::NoticeChannel channel;
        QVERIFY(channel.Post("rec", "recording to /tmp/a.csv"));
        // Post answers true for a text that is new to its topic, even with no sink added, and
        // false for the repeat.
        QVERIFY(!channel.Post("rec", "recording to /tmp/a.csv"));
        QCOMPARE(std::string(channel.Last("rec")), std::string("recording to /tmp/a.csv"));
        QVERIFY(channel.Last("other").empty());
        channel.Reset("rec");
        QVERIFY(channel.Last("rec").empty());
    }
};

QTEST_APPLESS_MAIN(TestNoticeChannel)
#include "tst_notice_channel.moc"
