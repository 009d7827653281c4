// The daemon's request log line keeps the path as it was sent, whatever markers it holds.

#include "RequestLogLine.h"

#include <QTest>

using namespace brevant::devd;

class RequestLogLineTest : public QObject {
    Q_OBJECT

private slots:
    void pathStandsAsSent_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("elapsedNs");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QByteArray("GET") << "/api/status" << 200 << qint64(420'000)
                               << "GET /api/status 200 0.42 ms";
        // Percent-encoding reads as QString::arg's markers: %3 and %2 are the line's own places.
        QTest::newRow("%3A") << QByteArray("GET") << "/api/x%3A1" << 404 << qint64(30'000)
                             << "GET /api/x%3A1 404 0.03 ms";
        QTest::newRow("%2F") << QByteArray("GET") << "/api/a%2Fb" << 404 << qint64(20'000)
                             << "GET /api/a%2Fb 404 0.02 ms";
        QTest::newRow("every marker") << QByteArray("POST") << "/%1/%2/%3/%4/%L1/%%" << 405
                                      << qint64(1'234'567'890) << "POST /%1/%2/%3/%4/%L1/%% 405 1234.57 ms";
        QTest::newRow("refused before a head")
            << QByteArray("-") << "-" << 400 << qint64(0) << "- - 400 0.00 ms";
    }
    void pathStandsAsSent() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(qint64, elapsedNs);
        QFETCH(QString, line);
        QCOMPARE(requestLogLine(method, path, status, elapsedNs), line);
    }
};

QTEST_APPLESS_MAIN(RequestLogLineTest)
#include "RequestLogLineTest.moc"
