/*
 * Removes files as a given account by running rm or find through runProcess, so the removal is
 * bound by that account's rights. Both public calls build their arguments and pass them to run.
 * run fixes the account, the root folder as working directory and a five-minute limit, and turns a
 * failed run into one message.
 */
#include "OwnerWork.h"

#include "ProcessRun.h"

namespace brevant::devd::asOwner {

namespace {

QCoro::Task<std::optional<QString>> run(Account owner, QString program, QStringList arguments, QString what) {
    RunPlan plan;
    plan.program = std::move(program);
    plan.arguments = std::move(arguments);
    plan.runAs = std::move(owner);
    plan.workingDirectory = QStringLiteral("/");
    plan.limit = std::chrono::minutes(5);
    const ProcessOutcome outcome = co_await runProcess(std::move(plan));
    if (outcome.succeeded())
        co_return std::nullopt;
    // The message names `what` and adds errorTail(3) of the failed process.
    co_return QStringLiteral("%1 could not be removed: %2").arg(what, outcome.errorTail(3));
}

} // namespace

QCoro::Task<std::optional<QString>> removeTree(Account owner, QString path) {
    // Named first: g++ 12 rejects a braced list inside a co_await expression.
    QStringList arguments{QStringLiteral("-rf"), QStringLiteral("--one-file-system"), QStringLiteral("--"), path};
    co_return co_await run(std::move(owner), QStringLiteral("/bin/rm"), std::move(arguments), path);
}

QCoro::Task<std::optional<QString>> emptyFolder(Account owner, QString path) {
    // -P (find's default) never follows a link; -xdev stays on the folder's filesystem.
    QStringList arguments{QStringLiteral("-P"), path, QStringLiteral("-xdev"), QStringLiteral("-mindepth"), QStringLiteral("1"),
                          QStringLiteral("-delete")};
    co_return co_await run(std::move(owner), QStringLiteral("/usr/bin/find"), std::move(arguments), QStringLiteral("What %1 holds").arg(path));
}

} // namespace brevant::devd::asOwner
