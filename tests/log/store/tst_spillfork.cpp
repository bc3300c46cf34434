#include "LogStore.h"
#include "SpillFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

// A process that forks while the store's writer threads run: the store stays whole, and under
// ThreadSanitizer nothing is reported.
//
// The reports once seen here came from QProcess, not from the store: Qt starts a program with
// clone(CLONE_VM | CLONE_VFORK), a call ThreadSanitizer does not intercept, so the child runs in
// the parent's memory, ThreadSanitizer's own state included, and the interceptors it passes on
// its way to exec change the forking thread's clocks behind the runtime's back. Accesses that the
// stream's mutex orders then look unordered. A fork() that the runtime sees leaves no report, which
// is what this test holds; tests start other programs only once the threads of the program under
// test have ended.
class TestSpillFork : public QObject
{
    Q_OBJECT

private slots:
    void forkWhileWritersRun();
};

void TestSpillFork::forkWhileWritersRun()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SpillSettings settings;
    settings.directory = dir.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    LogStore store(settings);
    constexpr int kEntries = 800;
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray data(64 << 10, char('a' + i % 26));
        QVERIFY(store.append(QStringLiteral("D"), "T", 0, false, data));
        if (i % 50 == 0) {
            const pid_t pid = ::fork();
            if (pid == 0)
                ::_exit(0);
            QVERIFY(pid > 0);
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
        }
    }
    QCOMPARE(store.entryCount(), qsizetype(kEntries));
    for (int i = 0; i < kEntries; i += 97)
        QCOMPARE(store.entry(i).data, QByteArray(64 << 10, char('a' + i % 26)));
}

QTEST_MAIN(TestSpillFork)
#include "tst_spillfork.moc"
