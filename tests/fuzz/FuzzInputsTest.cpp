// Every fuzz target's seeds and kept findings replayed through the target's own property checks,
// so that a mended finding stays mended. A broken property ends the run with its text.

#include "Property.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace brevant;

namespace {

const QDir kFuzz(QStringLiteral(BREVANT_FUZZ_DIR));

QStringList entries(const QString& path, QDir::Filters filters) {
    return QDir(kFuzz.filePath(path)).entryList(filters | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class FuzzInputsTest : public QObject {
    Q_OBJECT

private slots:
    void everyTargetHasSeeds() {
        QStringList names;
        for (const fuzz::Target& target : fuzz::targets()) {
            names << QString::fromLatin1(target.name);
            QVERIFY2(!entries(QStringLiteral("corpus/") + names.last(), QDir::Files).isEmpty(), target.name);
        }
        // The fuzz build makes a fuzzer of each corpus folder: none may lack its check.
        names.sort();
        QCOMPARE(entries(QStringLiteral("corpus"), QDir::Dirs), names);
        for (const QString& kept : entries(QStringLiteral("regressions"), QDir::Dirs))
            QVERIFY2(names.contains(kept), qPrintable(kept));
    }

    void inputs_data() {
        QTest::addColumn<QString>("file");
        for (const fuzz::Target& target : fuzz::targets()) {
            for (const QString& folder : {QStringLiteral("corpus/"), QStringLiteral("regressions/")}) {
                const QString dir = folder + QString::fromLatin1(target.name);
                for (const QString& name : entries(dir, QDir::Files))
                    QTest::newRow(qPrintable(dir + u'/' + name)) << kFuzz.filePath(dir + u'/' + name);
            }
        }
    }
    void inputs() {
        QFETCH(QString, file);
        QFile input(file);
        QVERIFY(input.open(QIODevice::ReadOnly));
        const QByteArray bytes = input.readAll();
        const QString target = QFileInfo(file).dir().dirName();
        for (const fuzz::Target& t : fuzz::targets()) {
            if (target == QLatin1StringView(t.name))
                t.check(bytes);
        }
    }
};

QTEST_GUILESS_MAIN(FuzzInputsTest)
#include "FuzzInputsTest.moc"
