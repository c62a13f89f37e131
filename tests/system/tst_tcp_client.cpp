// The TCP client against a scripted loopback robot.
#include "byte_strings.h"
#include "link/tcp_client.h"
#include "loopback_robot.h"
#include "silent_listener.h"

#include <QElapsedTimer>
#include <QTest>

#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

using namespace std::string_literals;
using station::link::TcpClient;
using Progress = TcpClient::ConnectProgress;

namespace {

// Reads until a line arrives or the bound passes; lines never come before the
// bytes do, so a generous bound only matters when the test is failing.
std::string ReadLine(TcpClient& c, int attempts = 400) {
    for (int i = 0; i < attempts; ++i) {
        std::string line = c.ReadLn(5);
        if (!c.ReadLnTimedOut())
            return line;
    }
    return "<timed out>";
}

// Whether the system's name resolution gives 127.0.0.1 for "localhost" (a
// bare chroot without /etc/hosts does not).
bool LocalhostHasIpv4() {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo("localhost", nullptr, &hints, &list) != 0)
        return false;
    bool found = false;
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next)
        found |= ai->ai_family == AF_INET &&
                 reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr ==
                     htonl(INADDR_LOOPBACK);
    freeaddrinfo(list);
    return found;
}

} // namespace

class TestTcpClient : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackRobot> robot;
    std::unique_ptr<TcpClient> client;

    void connectClient() {
        const int before = robot->accepted();
        client->Host = "127.0.0.1";
        client->Port = robot->port();
        client->Connect();
        QVERIFY(robot->waitForClient(before + 1));
    }

private slots:
    void init() {
        robot = std::make_unique<LoopbackRobot>();
        client = std::make_unique<TcpClient>();
        connectClient();
        QVERIFY(client->Connected());
    }
    void cleanup() {
        client.reset();
        robot.reset();
    }

    void linesKeepEveryByte_data() {
        QTest::addColumn<std::string>("sent");
        QTest::addColumn<std::string>("line");
        QTest::newRow("plain") << "01/12\xF3\n"s
                               << "01/12\xF3"s;
        QTest::newRow("carriage return kept") << "ab\r\n"s
                                              << "ab\r"s;
        QTest::newRow("zero byte kept") << "a\x00"s
                                           "b\n"s
                                        << "a\x00"s
                                           "b"s;
        QTest::newRow("empty line") << "\n"s
                                    << ""s;
    }
    void linesKeepEveryByte() {
        QFETCH(std::string, sent);
        QFETCH(std::string, line);
        robot->send(sent);
        QCOMPARE(Bytes(ReadLine(*client)), Bytes(line));
    }

    void partialLineWaitsForItsRest() {
        robot->send("01/1");
        QTRY_COMPARE((client->ReadLn(5), client->BufferedBytes()), std::size_t{4});
        QVERIFY(client->ReadLnTimedOut());
        robot->send("2\xF3\nnext\n");
        QCOMPARE(Bytes(ReadLine(*client)), Bytes("01/12\xF3"));
        // The second line was already buffered: it comes without a wait.
        QCOMPARE(Bytes(client->ReadLn(0)), Bytes("next"));
        QVERIFY(!client->ReadLnTimedOut());
    }

    void deadlineEndsAReadThatKeepsReceiving() {
        robot->send("01/1");
        const auto past = TcpClient::Clock::now();
        QCOMPARE(Bytes(client->ReadLn(5, past)), QByteArray());
        QVERIFY(client->ReadLnTimedOut());
        robot->send("\n");
        QCOMPARE(Bytes(ReadLine(*client)), Bytes("01/1"));
    }

    // The peek at the next byte takes nothing: what it saw in the socket
    // comes in the next line, and an end of stream it met is left for the
    // next read to raise.
    void peekLooksWithoutTaking() {
        using Peek = station::protocol::LineBuffer::Peek;
        robot->send("ab\n");
        QCOMPARE(Bytes(ReadLine(*client)), Bytes("ab"));
        QCOMPARE(client->PeekByte(0), Peek::Nothing);
        robot->send("\nx\n");
        QCOMPARE(client->PeekByte(10000), Peek::LineFeed);
        QCOMPARE(client->BufferedBytes(), std::size_t{0});
        QCOMPARE(Bytes(client->ReadLn(0)), QByteArray());
        QVERIFY(!client->ReadLnTimedOut());
        QCOMPARE(client->PeekByte(0), Peek::Other); // now from the buffer
        QCOMPARE(Bytes(client->ReadLn(0)), Bytes("x"));

        robot->closeClient();
        QCOMPARE(client->PeekByte(10000), Peek::Nothing);
        QVERIFY(client->Connected());
        QVERIFY_THROWS_EXCEPTION(station::link::ConnClosedGracefully, client->ReadLn(5));
    }

    void orderlyCloseWithoutPartialLine() {
        robot->send("last\n");
        robot->closeClient();
        QCOMPARE(Bytes(ReadLine(*client)), Bytes("last"));
        try {
            for (int i = 0; i < 400; ++i)
                client->ReadLn(5);
            QFAIL("no error after the peer closed");
        } catch (const station::link::ConnClosedGracefully& e) {
            QCOMPARE(e.what(), "Connection Closed Gracefully.");
        }
        QVERIFY(!client->Connected());
    }

    void orderlyCloseWithPartialLine() {
        robot->send("01/1");
        robot->closeClient();
        for (int i = 0; i < 400 && client->Connected(); ++i) {
            QCOMPARE(Bytes(client->ReadLn(5)), QByteArray());
            QVERIFY(client->ReadLnTimedOut());
        }
        QVERIFY(!client->Connected());
    }

    void resetRaisesSocketErrorOnceAndClosesTheSocket() {
        robot->resetClient();
        try {
            for (int i = 0; i < 400; ++i)
                client->ReadLn(5);
            QFAIL("no error after a reset");
        } catch (const station::link::SocketError& e) {
            QCOMPARE(e.code(), ECONNRESET);
            QCOMPARE(e.what(), "Socket Error # 104\r\nConnection reset by peer");
        }
        QVERIFY(!client->Connected());
        // The next connect works.
        connectClient();
        robot->send("again\n");
        QCOMPARE(Bytes(ReadLine(*client)), Bytes("again"));
    }

    // A peer that has gone makes a write fail; the write must raise the
    // socket error and never kill the process. Only a peer that closed in
    // order gets the station to a broken pipe (EPIPE), where the system
    // would raise SIGPIPE.
    void writeToVanishedPeerRaisesInsteadOfKillingTheProcess_data() {
        QTest::addColumn<bool>("orderly");
        QTest::addColumn<int>("code");
        QTest::newRow("closed in order") << true << EPIPE;
        QTest::newRow("reset") << false << ECONNRESET;
    }
    void writeToVanishedPeerRaisesInsteadOfKillingTheProcess() {
        QFETCH(bool, orderly);
        QFETCH(int, code);
        if (orderly)
            robot->hangUp();
        else
            robot->resetClient();
        QVERIFY(robot->waitForClientClosed());
        int error = 0;
        try {
            for (int i = 0; i < 1000; ++i) {
                client->Write("A0/0\xD0\n");
                QTest::qSleep(1);
            }
        } catch (const station::link::SocketError& e) {
            error = e.code();
        }
        QCOMPARE(error, code);
        QVERIFY(!client->Connected());
    }

    // A robot that has stopped reading: once the buffers are full, the write
    // gives up after 3 s, closes the connection and raises the time-out.
    void writeToAPeerThatStoppedReadingGivesUp() {
        robot->stopReading();
        const std::string chunk(1 << 20, 'x');
        std::string message;
        QElapsedTimer lastWrite;
        try {
            for (int i = 0; i < 1024; ++i) { // far beyond any socket buffer
                lastWrite.start();
                client->Write(chunk);
            }
        } catch (const station::link::SocketError& e) {
            message = e.what();
        }
        const qint64 took = lastWrite.elapsed();
        QCOMPARE(message, "Socket Error # 110\r\nConnection timed out"s);
        QVERIFY2(took >= 2900 && took < 10000, std::to_string(took).c_str());
        QVERIFY(!client->Connected());
        robot->resumeReading();
    }

    void writeSendsEveryByte() {
        std::string big(3 << 20, 'x');
        big.back() = '\n';
        client->Write(big);
        QVERIFY(robot->waitForReceived(big.substr(big.size() - 100)));
        QCOMPARE(robot->received().size(), big.size());
    }

    void connectErrors() {
        QVERIFY_THROWS_EXCEPTION(station::link::AlreadyConnected, client->Connect());
        try {
            client->Connect();
        } catch (const station::link::LinkError& e) {
            QCOMPARE(e.what(), "Already connected.");
        }
        TcpClient refused;
        refused.Host = "127.0.0.1";
        refused.Port = LoopbackRobot::closedPort();
        QVERIFY_THROWS_EXCEPTION(station::link::SocketError, refused.Connect());
        QVERIFY(!refused.Connected());
    }

    // "localhost" may resolve to ::1 before 127.0.0.1; the robot listens on
    // IPv4 only, so this connects only when every address is tried.
    void connectTriesEveryResolvedAddress() {
        if (!LocalhostHasIpv4())
            QSKIP("localhost does not resolve to 127.0.0.1 on this machine");
        TcpClient byName;
        byName.Host = "localhost";
        byName.Port = robot->port();
        byName.Connect();
        QVERIFY(byName.Connected());
    }

    // A host that drops the handshake (here: a listener whose backlog is
    // full) held Connect for the system's two minutes.
    void connectGivesUpAfterFiveSeconds() {
        SilentListener silent;
        TcpClient c;
        c.Host = "127.0.0.1";
        c.Port = silent.port();
        QElapsedTimer t;
        t.start();
        int code = 0;
        try {
            c.Connect();
        } catch (const station::link::SocketError& e) {
            code = e.code();
        }
        const qint64 ms = t.elapsed();
        QCOMPARE(code, ETIMEDOUT);
        QVERIFY(!c.Connected());
        // About 5 s: the bound is generous for a loaded machine.
        QVERIFY2(ms >= 4900 && ms < 30000, std::to_string(ms).c_str());
    }

    // The connect that never waits, on the robot, a closed port and a
    // listener that never answers.
    void connectWithoutWaiting() {
        TcpClient c;
        QCOMPARE(c.PollConnect(), Progress::Failed); // nothing started
        c.StartConnect("127.0.0.1", robot->port());
        QTRY_COMPARE(c.PollConnect(), Progress::Connected);
        QVERIFY(c.Connected());
        QVERIFY(!c.ConnectPending());
        QCOMPARE(c.PeerHost(), std::string("127.0.0.1"));
        QVERIFY(robot->waitForClient(2));
        robot->send("over\n");
        QCOMPARE(Bytes(ReadLine(c)), Bytes("over"));
        c.Write("A0/0\xD0\n");
        QVERIFY(robot->waitForReceived("A0/0\xD0\n"));
        QVERIFY_THROWS_EXCEPTION(station::link::AlreadyConnected, c.StartConnect("127.0.0.1", 1));
        c.Disconnect();
        QCOMPARE(c.PeerHost(), std::string("127.0.0.1")); // kept for a redial

        c.StartConnect("127.0.0.1", LoopbackRobot::closedPort());
        QTRY_COMPARE(c.PollConnect(), Progress::Failed);
        QCOMPARE(c.ConnectError(), ECONNREFUSED);
        QVERIFY(!c.Connected());
    }

    void aNameIsNeverLookedUp() {
        TcpClient c;
        c.StartConnect("localhost", robot->port());
        QCOMPARE(c.PollConnect(), Progress::Failed);
        QCOMPARE(c.ConnectError(), EINVAL);
        QVERIFY(!c.Connected());
    }

    void aHandshakeThatNeverEndsStaysPendingUntilCancelled() {
        SilentListener silent;
        TcpClient c;
        QElapsedTimer t;
        t.start();
        c.StartConnect("127.0.0.1", silent.port());
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(c.PollConnect(), Progress::Pending);
            QTest::qSleep(10);
        }
        // Thirty polls and their sleeps, no more: nothing waited on the socket.
        QVERIFY2(t.elapsed() < 3000, std::to_string(t.elapsed()).c_str());
        QVERIFY(c.ConnectPending());
        c.CancelConnect();
        QCOMPARE(c.PollConnect(), Progress::Failed);
        QCOMPARE(c.ConnectError(), ECANCELED);
        QVERIFY(!c.Connected());
    }

    // The blocking connect of the operator's own reconnect takes over from
    // an attempt in the background.
    void connectCancelsAPendingAttempt() {
        SilentListener silent;
        TcpClient c;
        c.StartConnect("127.0.0.1", silent.port());
        QCOMPARE(c.PollConnect(), Progress::Pending);
        c.Host = "127.0.0.1";
        c.Port = robot->port();
        c.Connect();
        QVERIFY(c.Connected());
        QVERIFY(!c.ConnectPending());
        QVERIFY(robot->waitForClient(2));
    }

    void reconnectDiscardsUnreadInput() {
        robot->send("stale partial");
        QTRY_VERIFY((client->ReadLn(5), client->BufferedBytes() > 0));
        client->Disconnect();
        QVERIFY(!client->Connected());
        QVERIFY(robot->waitForClientClosed());
        connectClient();
        robot->send("fresh\n");
        QCOMPARE(Bytes(ReadLine(*client)), Bytes("fresh"));
    }

    // The cap in numbers: a line of 1 MiB is kept whole, one byte more and
    // the line comes out empty, and what the client holds meanwhile stays
    // near 1 MiB however long the line goes on.
    void lineCapIsOneMebibyte_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("kept"); // the length of the line read
        QTest::newRow("exactly 1 MiB") << 1'048'576 << 1'048'576;
        QTest::newRow("one byte more") << 1'048'577 << 0;
        QTest::newRow("8 MiB") << 8 * 1'048'576 << 0;
    }
    void lineCapIsOneMebibyte() {
        QFETCH(int, length);
        QFETCH(int, kept);
        std::thread sender([&] {
            robot->send("before\n");
            const std::string block(65'536, 'a');
            for (int left = length; left > 0; left -= int(block.size()))
                robot->send(std::string_view(block).substr(0, std::size_t(std::min(left, 65'536))));
            robot->send("\nafter\n");
        });
        QCOMPARE(Bytes(ReadLine(*client)), Bytes("before"));
        std::size_t peak = 0;
        std::string line = "<timed out>";
        for (int i = 0; i < 4000; ++i) {
            std::string got = client->ReadLn(5);
            peak = std::max(peak, client->BufferedBytes());
            if (!client->ReadLnTimedOut()) {
                line = std::move(got);
                break;
            }
        }
        sender.join();
        QCOMPARE(int(line.size()), kept);
        QCOMPARE(line, std::string(std::size_t(kept), 'a'));
        QCOMPARE(Bytes(ReadLine(*client)), Bytes("after"));
        // The cap and at most two receive chunks of 32 KiB.
        QVERIFY2(peak <= 1'048'576 + 65'536, std::to_string(peak).c_str());
    }
};

QTEST_APPLESS_MAIN(TestTcpClient)
#include "tst_tcp_client.moc"
