// Opening by name never blocks and takes regular files only: a FIFO with no
// writer (which would block a plain open), a device and a directory are
// refused with the name in the error; a device is never truncated.
#include "files/regular_file.h"

#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace station::files;

class TestRegularFile : public QObject {
    Q_OBJECT

private slots:
    void refusesWhatIsNoRegularFile_data();
    void refusesWhatIsNoRegularFile();
    void opensRegularFiles();
    void missingFileNamesIt();
};

void TestRegularFile::refusesWhatIsNoRegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("write");
    QTest::newRow("fifo, read") << "fifo" << false;
    QTest::newRow("fifo, write") << "fifo" << true;
    QTest::newRow("device, read") << "/dev/zero" << false;
    QTest::newRow("device, write") << "/dev/null" << true;
    QTest::newRow("directory, read") << "dir" << false;
}

void TestRegularFile::refusesWhatIsNoRegularFile() {
    QFETCH(QString, kind);
    QFETCH(bool, write);
    QTemporaryDir dir;
    std::string path = kind.toStdString();
    if (kind == "fifo") {
        path = dir.filePath("f.params").toStdString();
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "dir") {
        path = dir.path().toStdString();
    }
    QVERIFY(IsNonRegular(path));
    // A blocking open of the FIFO would never return here: the test itself
    // is the check that nothing waits.
    const OpenedFile opened = write ? OpenRegularForWriting(path) : OpenRegularForReading(path);
    QVERIFY(!opened.fd);
    QVERIFY2(opened.error.rfind(path, 0) == 0, opened.error.c_str());
    // The reason is the refusal, also where open() itself failed (a FIFO
    // without a reader cannot be opened for writing).
    QCOMPARE(opened.error, path + ": not a regular file");
}

void TestRegularFile::opensRegularFiles() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("set.params").toStdString();
    QVERIFY(!IsNonRegular(path)); // not there yet
    {
        OpenedFile out = OpenRegularForWriting(path);
        QVERIFY2(out.fd, out.error.c_str());
        QCOMPARE(::write(out.fd.get(), "31 = 25\n", 8), ssize_t(8));
    }
    {
        // Appending keeps what is there; truncating empties it.
        OpenedFile more = OpenRegularForWriting(path, false);
        QVERIFY(more.fd);
        QCOMPARE(::lseek(more.fd.get(), 0, SEEK_END), off_t(8));
    }
    OpenedFile in = OpenRegularForReading(path);
    QVERIFY2(in.fd, in.error.c_str());
    char buf[16] = {};
    // Blocking again once checked: a read returns the data, never EAGAIN.
    QCOMPARE(::read(in.fd.get(), buf, sizeof buf), ssize_t(8));
    QCOMPARE(std::string(buf, 8), std::string("31 = 25\n"));
    QVERIFY(OpenRegularForWriting(path, true).fd);
    struct stat st {};
    QCOMPARE(::stat(path.c_str(), &st), 0);
    QCOMPARE(st.st_size, off_t(0));
}

void TestRegularFile::missingFileNamesIt() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("none.csv").toStdString();
    const OpenedFile opened = OpenRegularForReading(path);
    QVERIFY(!opened.fd);
    QVERIFY(opened.error.find("none.csv") != std::string::npos);
    QVERIFY(!OpenRegularForWriting(dir.filePath("no/dir/f.csv").toStdString()).fd);
}

QTEST_APPLESS_MAIN(TestRegularFile)
#include "tst_regular_file.moc"
