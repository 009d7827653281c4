#pragma once

#include "ServiceRecipe.h"

namespace brevant::devd {

// Node.js, which runs the stack's npm programs.
inline const QString kNode = QStringLiteral("/usr/bin/node");

inline Requirement nodeRequirement() {
    return {kNode, QStringLiteral("the Debian package nodejs"), QStringLiteral("sudo apt install nodejs")};
}

// An npm program of the stack, at `relative` below its node_modules folder. The project's set-up
// (or its package) installs them there.
inline Requirement npmRequirement(const StackContext& context, const QString& relative, const QString& package) {
    return {context.npmModules + u'/' + relative, QStringLiteral("the npm package %1 of Kelvask Brevant").arg(package),
            QStringLiteral("run scripts/setup, or reinstall the kelvask-brevant package")};
}

} // namespace brevant::devd
