// Log rotation on its own, with real files and a real program: the limits the configuration file
// may choose, names shifted and the oldest dropped, a link planted among the rotated names moved
// as a link and never followed, and a program's output through the daemon's pipe rotated between
// two lines with every line kept, in order.

#include "ChildWatch.h"
#include "LogFile.h"
#include "LogRotation.h"
#include "Spawn.h"
#include "StateStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace brevant::devd;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

class LogRotationTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString logs() const { return dir.filePath(QStringLiteral("logs")); }

private slots:
    void initTestCase() {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("logs")));
        ChildWatch::instance(); // its SIGCHLD handler in place before any child can end
    }

    void limits_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("maxBytes"); // 0: refused
        QTest::addColumn<int>("keep");
        QTest::addColumn<QString>("why");
        QTest::newRow("defaults") << QByteArray("{}") << qint64{10 * 1024 * 1024} << 3 << QString();
        QTest::newRow("chosen") << QByteArray(R"({"logMaxBytes": 20000, "logKeep": 5})") << qint64{20000} << 5 << QString();
        QTest::newRow("too small") << QByteArray(R"({"logMaxBytes": 100})") << qint64{0} << 0
                                   << QStringLiteral("\"logMaxBytes\" must be a whole number from 4096 to 1099511627776");
        QTest::newRow("text") << QByteArray(R"({"logMaxBytes": "10M"})") << qint64{0} << 0 << QStringLiteral("\"logMaxBytes\" must");
        QTest::newRow("fraction") << QByteArray(R"({"logMaxBytes": 20000.5})") << qint64{0} << 0 << QStringLiteral("\"logMaxBytes\" must");
        QTest::newRow("none kept") << QByteArray(R"({"logKeep": 0})") << qint64{0} << 0
                                   << QStringLiteral("\"logKeep\" must be a whole number from 1 to 99");
        QTest::newRow("too many kept") << QByteArray(R"({"logKeep": 100})") << qint64{0} << 0 << QStringLiteral("\"logKeep\" must");
    }
    void limits() {
        QFETCH(QByteArray, file);
        QFETCH(qint64, maxBytes);
        QFETCH(int, keep);
        QFETCH(QString, why);
        QString problem;
        const std::optional<LogLimits> limits = logLimitsFrom(QJsonDocument::fromJson(file).object(), &problem);
        QCOMPARE(limits.has_value(), maxBytes > 0);
        if (limits) {
            QCOMPARE(limits->maxBytes, maxBytes);
            QCOMPARE(limits->keep, keep);
        } else {
            QVERIFY2(problem.startsWith(why), qPrintable(problem));
        }
        // What a new configuration file gets reads back as the defaults.
        QCOMPARE(logLimitsFrom(logLimitsAsJson(), &problem)->maxBytes, LogLimits().maxBytes);
    }

    void rotationShiftsAndDropsTheOldest() {
        const QString log = logs() + QStringLiteral("/a.log");
        const QString outside = dir.filePath(QStringLiteral("outside"));
        put(outside, "keep me");
        QVERIFY(QFile::link(outside, log + QStringLiteral(".1"))); // planted by the owner
        QString why;
        for (const char* generation : {"0", "1", "2"}) {
            put(log, generation);
            QVERIFY2(logs::rotate(dir.path(), QStringLiteral("logs/a.log"), 2, &why), qPrintable(why));
            QVERIFY(!QFile::exists(log));
        }
        QCOMPARE(readAll(log + QStringLiteral(".1")), QByteArray("2"));
        QCOMPARE(readAll(log + QStringLiteral(".2")), QByteArray("1"));
        QVERIFY(!QFile::exists(log + QStringLiteral(".3")));
        // The link was moved up as a link, then removed as one; what it pointed at is untouched.
        QCOMPARE(readAll(outside), QByteArray("keep me"));
        QVERIFY(logs::rotate(dir.path(), QStringLiteral("logs/missing.log"), 2, &why)); // nothing to do
    }

    void pipeKeepsEveryLineAcrossRotations() {
        StateStore store(dir.path());
        const LogLimits limits{LogLimits::kSmallest, 9};
        LogFile log(store, QStringLiteral("logs/out.log"), limits);
        QString why;
        const int output = log.openPipe(&why);
        QVERIFY2(output >= 0, qPrintable(why));
        // Written faster than the daemon reads: many lines arrive in one read.
        SpawnPlan plan;
        plan.program = QStringLiteral("/bin/sh");
        plan.arguments = {QStringLiteral("-c"), QStringLiteral("i=0; while [ $i -lt 600 ]; do echo \"line $i of the program's output\"; "
                                                               "i=$((i+1)); done; printf 'no line break at the end'")};
        plan.environment = {QStringLiteral("PATH=/usr/bin:/bin")};
        plan.standardOutput = output;
        const Spawned child = spawnProgram(plan);
        log.releasePipeEnd();
        QVERIFY2(child.ok(), qPrintable(child.error));
        bool ended = false;
        ChildWatch::instance().watch(child.pid, [&ended](int) { ended = true; });
        QTRY_VERIFY(ended);
        log.drain();

        QList<QByteArray> lines;
        int files = 0;
        for (int n = limits.keep; n >= 0; --n) {
            const QString name = logs() + QStringLiteral("/out.log") + (n ? QStringLiteral(".%1").arg(n) : QString());
            if (!QFile::exists(name))
                continue;
            ++files;
            const QByteArray text = readAll(name);
            QVERIFY2(text.endsWith('\n'), qPrintable(name)); // never cut inside a line
            QVERIFY2(text.size() <= limits.maxBytes + 64, qPrintable(name));
            lines += text.chopped(1).split('\n');
        }
        QVERIFY2(files >= 4, qPrintable(QString::number(files)));
        QCOMPARE(lines.size(), 601);
        for (int i = 0; i < 600; ++i)
            QCOMPARE(lines[i], QStringLiteral("line %1 of the program's output").arg(i).toUtf8());
        QCOMPARE(lines.last(), QByteArray("no line break at the end"));

        // The viewer's tail goes on from the newest rotated log when the current one is short.
        const qint64 current = readAll(logs() + QStringLiteral("/out.log")).count('\n');
        const QString tail = log.tail(current + 2);
        QCOMPARE(tail.count(u'\n'), current + 2);
        QVERIFY(tail.endsWith(QStringLiteral("no line break at the end\n")));
    }
};

QTEST_GUILESS_MAIN(LogRotationTest)

#include "LogRotationTest.moc"
