#include "NodeProgram.h"
#include "PortProbe.h"

namespace brevant::devd {

namespace {

const QString kMaildev = QStringLiteral("maildev/bin/maildev");

// The mail catcher: SMTP that keeps every mail, and a web page to read them.
class MailCatcherRecipe : public ServiceRecipe {
public:
    QString name() const override { return QStringLiteral("mailhog"); }
    QString title() const override { return QStringLiteral("Mailhog"); }
    QList<Requirement> requirements(const StackContext& c) const override {
        return {nodeRequirement(), npmRequirement(c, kMaildev, QStringLiteral("maildev"))};
    }
    std::optional<quint16> port(const StackContext& c) const override { return static_cast<quint16>(c.ports.mailhogSmtp); }
    QList<quint16> listenPorts(const StackContext& c) const override {
        return {static_cast<quint16>(c.ports.mailhogSmtp), static_cast<quint16>(c.ports.mailhogWeb)};
    }
    std::chrono::milliseconds probeInterval() const override { return std::chrono::milliseconds(25); }

    QCoro::Task<std::optional<QString>> prepare(const StackContext& c) override {
        co_return makeDataFolders(c, {QStringLiteral("mails")});
    }
    Launch launch(const StackContext& c) const override {
        // A young generation of 1 MiB: a third less memory for a program that mostly waits.
        return {kNode,
                {QStringLiteral("--max-semi-space-size=1"), QStringLiteral("--max-old-space-size=96"),
                 // Both ports on loopback only, said outright for the web page too.
                 c.npmModules + u'/' + kMaildev, QStringLiteral("--ip"), c.bindAddress, QStringLiteral("--web-ip"), c.bindAddress,
                 QStringLiteral("--smtp"),
                 QString::number(c.ports.mailhogSmtp), QStringLiteral("--web"), QString::number(c.ports.mailhogWeb),
                 QStringLiteral("--mail-directory"), c.dataOf(name()) + QStringLiteral("/mails")},
                {QStringLiteral("NODE_ENV=production")}};
    }
    // Ready when both the web page and SMTP answer; SMTP greets first.
    QCoro::Task<bool> ready(const StackContext& c) override {
        // Named steps: g++ 12 mishandles a co_await inside an if condition before another co_await.
        const QByteArray head = QByteArrayLiteral("HEAD / HTTP/1.0\r\n\r\n");
        const bool web = co_await ports::answers(static_cast<quint16>(c.ports.mailhogWeb), head,
                                                 QByteArrayLiteral("HTTP/1."), std::chrono::milliseconds(500));
        if (!web)
            co_return false;
        const bool smtp = co_await ports::answers(static_cast<quint16>(c.ports.mailhogSmtp), QByteArray(),
                                                  QByteArrayLiteral("220"), std::chrono::milliseconds(500));
        co_return smtp;
    }
};

} // namespace

std::unique_ptr<ServiceRecipe> makeMailCatcherRecipe() {
    return std::make_unique<MailCatcherRecipe>();
}

} // namespace brevant::devd
