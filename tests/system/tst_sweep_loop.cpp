// A sweep sent by the station's automatic sender through the real link, on
// loopback, to a robot that closes a known discrete loop (an unstable
// second-order plant under PD at 200 Hz): the frequency response and the
// margins the analysis reads from what was sent and reported, against the
// loop's z-transform; and Stop in the middle, which puts the setpoint back.
//
// The test robot takes one control period per setpoint frame it reads and
// answers each with its reports (06 the tracked rate, 12 the loop's output),
// so that the station's clock, handed to the sender and stamped on the
// reports, is the loop's own sample clock: the exact answer is then the
// z-transform's, whatever the machine's load.
#include "linear_loop.h"
#include "link/station_link.h"
#include "notice/notice_channel.h"
#include "protocol/frame.h"
#include "session/session_tap.h"
#include "sweep/auto_sender.h"
#include "sweep/frequency_response.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace station;

namespace {

// The robot: listens on 127.0.0.1, serves one station, steps the loop once
// per A3 frame it reads and answers with 06 and 12.
class LoopRobot {
public:
    LoopRobot(const linear_loop::Loop& loop, double noise, bool fedBack, double pole)
        : stepper_(loop, noise, fedBack, 11, pole) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 1) != 0)
            throw std::runtime_error("the test robot cannot listen on loopback");
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopRobot() {
        ::shutdown(listen_, SHUT_RDWR);
        {
            std::lock_guard lock(mutex_);
            if (client_ >= 0)
                ::shutdown(client_, SHUT_RDWR);
        }
        thread_.join();
        ::close(listen_);
        if (client_ >= 0)
            ::close(client_);
    }
    std::uint16_t Port() const { return port_; }
    int Steps() const { return steps_; }
    std::string LastCommand() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    void Serve() {
        const int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0)
            return;
        {
            std::lock_guard lock(mutex_);
            client_ = fd;
        }
        std::string buffer;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t at;
            while ((at = buffer.find('\n')) != std::string::npos) {
                const std::string message = protocol::DecodeFrame(buffer.substr(0, at));
                buffer.erase(0, at + 1);
                if (message.rfind("A3", 0) != 0)
                    continue;
                {
                    std::lock_guard lock(mutex_);
                    last_ = message;
                }
                stepper_.Step(std::strtod(message.c_str() + 2, nullptr));
                ++steps_;
                char y[64], u[64];
                std::snprintf(y, sizeof y, "06/%.6f", stepper_.Reported());
                std::snprintf(u, sizeof u, "12/%.6f", stepper_.Output());
                const std::string out = protocol::BuildFrame(y) + protocol::BuildFrame(u);
                if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(out.size()))
                    return;
            }
        }
    }

    linear_loop::Stepper stepper_;
    int listen_ = -1, client_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string last_;
    std::atomic<int> steps_{0};
};

constexpr sweep::Micros kPeriod = 5000;

// The station's side: the link, the sender and what it sent and received.
struct Station {
    session::SessionTap tap;
    notice::NoticeChannel notices;
    link::StationLink link{tap, notices};
    sweep::AutoSender sender;
    sweep::SweepSeries series;
    std::vector<std::string> log;
    sweep::Micros now = 0;

    void Apply(sweep::Effects& fx) {
        for (const std::string& payload : fx.sends) {
            QVERIFY(link.Send(payload, false, '.'));
            const auto slash = payload.find('/');
            series.sent.push_back({now, std::stod(payload.substr(slash + 1))});
        }
        log.insert(log.end(), fx.log.begin(), fx.log.end());
        fx.Clear();
    }
    // The robot's two reports of the period just sent, stamped now.
    void ReadReports(sweep::Effects& fx) {
        int got = 0;
        const auto deadline = link::StationLink::Clock::now() + std::chrono::seconds(10);
        while (got < 2) {
            // A read waits a few milliseconds at most: a loaded machine's
            // robot may take longer, up to the deadline.
            const link::ReceivedLine line = link.Receive(deadline);
            if (line.status == link::ReceivedLine::Status::None &&
                link::StationLink::Clock::now() < deadline && link.IsOpen())
                continue;
            QVERIFY2(line.status == link::ReceivedLine::Status::Valid, "no report from the robot");
            const std::string key = line.message.substr(0, 2), value = line.message.substr(2);
            sender.Received(key, value, now, fx);
            (key == "06" ? series.tracked : series.output).push_back({now, std::stod(value)});
            ++got;
        }
    }
    // One period: the sender's tick, its sends, the reports they bring back.
    void Period() {
        sweep::Effects fx;
        sender.Tick(now, fx);
        const bool sent = !fx.sends.empty();
        Apply(fx);
        if (sent)
            ReadReports(fx);
        Apply(fx);
        now += kPeriod;
    }
    // After the sweep: the setpoint held for `periods` more, as the robot
    // keeps reporting once the sender has put it back.
    void Hold(int periods) {
        for (int i = 0; i < periods; ++i) {
            sweep::Effects fx;
            fx.sends.push_back("A3/0");
            Apply(fx);
            ReadReports(fx);
            now += kPeriod;
        }
    }
};

// The root mean square of the loop's output over the sweep, without noise.
double RmsOfY(const sweep::ChirpPlan& plan, const linear_loop::Loop& loop) {
    const sweep::Chirp chirp(plan);
    linear_loop::Stepper stepper(loop, 0, false, 1);
    double sum = 0;
    int n = 0;
    for (double t = 0; t < chirp.Total(); t += loop.period, ++n) {
        stepper.Step(chirp.ValueAt(t));
        sum += stepper.Reported() * stepper.Reported();
    }
    return std::sqrt(sum / n);
}

double Db(std::complex<double> z) {
    return 20 * std::log10(std::abs(z));
}

} // namespace

class TestSweepLoop : public QObject {
    Q_OBJECT

private slots:
    void knownLoopAnswersTheSweep_data();
    void knownLoopAnswersTheSweep();
    void stopPutsTheSetpointBack();
};

void TestSweepLoop::knownLoopAnswersTheSweep_data() {
    QTest::addColumn<bool>("fedBack");
    QTest::newRow("1 % measurement noise") << false;
    QTest::newRow("noise fed back") << true;
}

// A 60 s sweep from 0.2 to 15 Hz: |T| within 1 dB and its phase within 5
// degrees of the z-transform's wherever gamma^2 > 0.8, the phase margin
// within 3 degrees and the gain crossover within 5 %; with a slow sensor
// wander fed back, the plant from S_ry / S_ru within 1.5 dB while S_uy / S_uu
// is pulled off it.
void TestSweepLoop::knownLoopAnswersTheSweep() {
    QFETCH(bool, fedBack);
    const linear_loop::Loop loop;
    const sweep::ChirpPlan chirp{0.2, 15, 60, 0, 5, 1, 1};
    // 1 % of the reported rate's root mean square, or a wander half as
    // large as the signal.
    const double rms = RmsOfY(chirp, loop);
    LoopRobot robot(loop, (fedBack ? 0.5 : 0.01) * rms, fedBack, fedBack ? 0.998 : 0);
    Station st;
    st.series.loop = sweep::Loop::Steering;
    st.link.Open("127.0.0.1", std::to_string(robot.Port()));
    QVERIFY(st.link.IsOpen());
    sweep::SenderPlan plan;
    plan.loop = sweep::Loop::Steering;
    plan.heldText = "0";
    sweep::Effects fx;
    QCOMPARE(st.sender.Start(std::make_unique<sweep::ChirpSchedule>(chirp), plan, true, st.now, fx),
             std::string());
    st.Apply(fx);
    st.ReadReports(fx);
    st.Apply(fx);
    st.now += kPeriod;
    while (st.sender.Running())
        st.Period();
    st.Hold(400);
    QCOMPARE(int(*st.sender.LastEnd()), int(sweep::EndReason::Completed));
    QCOMPARE(st.log.size(), std::size_t(2));
    QVERIFY(robot.Steps() >= 12000);

    sweep::AnalysisOptions options;
    options.fMin = chirp.fMin;
    options.fMax = chirp.fMax;
    const sweep::FrequencyResponse fr = sweep::Analyse(st.series, options);
    QVERIFY2(fr.error.empty(), fr.error.c_str());
    int compared = 0;
    double directLow = 0, plantLow = 0;
    int low = 0;
    for (const sweep::FrequencyPoint& p : fr.points) {
        if (p.coherence <= sweep::kMinCoherence)
            continue;
        ++compared;
        if (fedBack) {
            QVERIFY2(std::fabs(Db(p.plant) - Db(loop.P(p.hz))) < 1.5,
                     qPrintable(QString("%1 Hz: |P| %2 dB, truth %3")
                                    .arg(p.hz)
                                    .arg(Db(p.plant))
                                    .arg(Db(loop.P(p.hz)))));
            if (p.hz < 1.5) {
                ++low;
                plantLow += Db(p.plant) - Db(loop.P(p.hz));
                directLow += Db(p.direct) - Db(loop.P(p.hz));
            }
            continue;
        }
        QVERIFY2(std::fabs(Db(p.t) - Db(loop.T(p.hz))) < 1,
                 qPrintable(QString("%1 Hz: |T| %2 dB, truth %3")
                                .arg(p.hz)
                                .arg(Db(p.t))
                                .arg(Db(loop.T(p.hz)))));
        QVERIFY2(std::fabs(std::arg(p.t / loop.T(p.hz))) * 180 / linear_loop::kPi < 5,
                 qPrintable(QString("%1 Hz: phase off").arg(p.hz)));
    }
    QVERIFY(compared > 10);
    if (fedBack) {
        QVERIFY(low >= 4);
        QVERIFY2(
            directLow / low < -0.5 && directLow / low < plantLow / low - 0.4,
            qPrintable(
                QString("direct %1 dB, S_ry/S_ru %2 dB").arg(directLow / low).arg(plantLow / low)));
        return;
    }
    const double crossover = linear_loop::GainCrossoverHz(loop, 0.3, 10);
    QVERIFY2(fr.margins.gainCrossoverHz.value, fr.margins.gainCrossoverHz.reason.c_str());
    QVERIFY(std::fabs(*fr.margins.gainCrossoverHz.value / crossover - 1) < 0.05);
    QVERIFY(std::fabs(*fr.margins.phaseMarginDeg.value -
                      linear_loop::PhaseMarginDeg(loop, crossover)) < 3);
}

// Stop two seconds in: the sender's last frame is the put-back A3/0, the
// log has its start and its end with the reason, and nothing more is sent.
void TestSweepLoop::stopPutsTheSetpointBack() {
    LoopRobot robot(linear_loop::Loop(), 0.005, false, 0);
    Station st;
    st.link.Open("127.0.0.1", std::to_string(robot.Port()));
    QVERIFY(st.link.IsOpen());
    sweep::SenderPlan plan;
    plan.loop = sweep::Loop::Steering;
    plan.heldText = "0";
    sweep::Effects fx;
    st.sender.Start(
        std::make_unique<sweep::ChirpSchedule>(sweep::ChirpPlan{1, 5, 20, 0, 0.5, 1, 2}), plan,
        true, st.now, fx);
    st.Apply(fx);
    st.ReadReports(fx);
    st.Apply(fx);
    for (int i = 0; i < 400; ++i)
        st.Period();
    QVERIFY(robot.LastCommand() != "A3"
                                   "0");
    st.sender.Stopped(st.now, fx);
    const std::size_t sends = fx.sends.size();
    st.Apply(fx);
    QCOMPARE(sends, std::size_t(1));
    st.ReadReports(fx);
    QCOMPARE(robot.LastCommand(), std::string("A3"
                                              "0"));
    QCOMPARE(st.log.size(), std::size_t(2));
    QVERIFY2(
        QString::fromStdString(st.log[1]).contains("stopped after 2.0 s: Stop; A3 put back to 0"),
        st.log[1].c_str());
    const int steps = robot.Steps();
    for (int i = 0; i < 50; ++i)
        st.Period();
    QCOMPARE(robot.Steps(), steps);
}

QTEST_APPLESS_MAIN(TestSweepLoop)
#include "tst_sweep_loop.moc"
