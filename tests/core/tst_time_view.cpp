// The time view the session's windows share: who is told what, adopting on
// joining, no echo back, no circles, and a window alone told nothing.
#include "session/time_view.h"

#include <QTest>

#include <vector>

using station::session::Micros;
using station::session::TimeView;
using State = TimeView::State;

namespace {

// A window's stand-in for the view: what it was told, in order.
struct Member {
    std::vector<State> told;
    TimeView::Listener Listener() {
        return [this](const State& s) { told.push_back(s); };
    }
};

State Paused(Micros lo, Micros hi) {
    State s;
    s.paused = true;
    s.lo = lo;
    s.hi = hi;
    return s;
}

} // namespace

class TestTimeView : public QObject {
    Q_OBJECT

private slots:
    void aloneNothingIsTold() {
        TimeView view;
        Member a;
        view.Join(&a, Paused(10, 20), a.Listener());
        QCOMPARE(view.Current(), Paused(10, 20));
        view.SetPaused(&a, false);
        view.SetCursor(&a, 15);
        QVERIFY(a.told.empty());
        QCOMPARE(view.Others(&a), 0);
    }

    // A change goes to every other member, not back; a change that leaves
    // the state as it was goes to no one.
    void changesReachTheOthers() {
        TimeView view;
        Member a, b, c;
        view.Join(&a, State{}, a.Listener());
        view.Join(&b, State{}, b.Listener());
        view.Join(&c, State{}, c.Listener());
        b.told.clear();
        c.told.clear();
        view.SetPaused(&a, true);
        view.SetRange(&a, 100, 200, 190);
        view.SetRange(&a, 100, 200); // unchanged: the zero stays
        view.SetRange(&a, 300, 300); // empty: refused
        view.SetCursor(&b, 150);
        QCOMPARE(a.told.size(), std::size_t{1});
        QCOMPARE(*a.told.back().cursor, Micros(150));
        QCOMPARE(b.told.size(), std::size_t{2});
        State range = Paused(100, 200);
        range.zero = 190;
        QCOMPARE(b.told.back(), range);
        QCOMPARE(c.told.size(), std::size_t{3});
        QCOMPARE(*c.told.back().cursor, Micros(150));
        // Resuming clears the range, the cursor and the zero.
        view.SetPaused(&c, false);
        QCOMPARE(a.told.back().paused, false);
        QVERIFY(!a.told.back().lo && !a.told.back().hi && !a.told.back().cursor);
        QVERIFY(!a.told.back().zero);
    }

    // One that joins adopts the others' state; a later lone member starts
    // from its own.
    void joiningAdoptsTheOthers() {
        TimeView view;
        Member a, b;
        view.Join(&a, Paused(1, 2), a.Listener());
        view.Join(&b, State{}, b.Listener());
        QCOMPARE(b.told.size(), std::size_t{1});
        QCOMPARE(b.told.back(), Paused(1, 2));
        QVERIFY(a.told.empty());
        view.Leave(&a);
        view.Leave(&b);
        view.Join(&b, State{}, b.Listener());
        QCOMPARE(view.Current(), State{});
    }

    // A member that sets while being told (a window adding its range to a
    // pause that had none) reaches the others; setting back what it was
    // told ends there.
    void answersDoNotCircle() {
        TimeView view;
        Member a;
        int bTold = 0;
        int dummy = 0; // the answering member
        view.Join(&a, State{}, a.Listener());
        view.Join(&dummy, State{}, [&](const State& s) {
            ++bTold;
            view.SetPaused(&dummy, s.paused); // what it was told
            if (s.paused && !s.lo)
                view.SetRange(&dummy, 40, 50);
        });
        QCOMPARE(bTold, 1); // adopting on joining
        view.SetPaused(&a, true);
        QCOMPARE(bTold, 2);
        QCOMPARE(a.told.size(), std::size_t{1});
        QCOMPARE(a.told.back(), Paused(40, 50));
        QCOMPARE(view.Current(), Paused(40, 50));
    }

    // Who left is told nothing; one who never joined changes nothing.
    void leavingAndStrangers() {
        TimeView view;
        Member a, b, stranger;
        view.Join(&a, State{}, a.Listener());
        view.Join(&b, State{}, b.Listener());
        view.Leave(&b);
        b.told.clear();
        view.SetPaused(&a, true);
        QVERIFY(b.told.empty());
        view.SetCursor(&stranger, 7);
        QVERIFY(!view.Current().cursor);
        QVERIFY(!view.Joined(&stranger));
        QVERIFY(view.Joined(&a));
    }
};

QTEST_APPLESS_MAIN(TestTimeView)
#include "tst_time_view.moc"
