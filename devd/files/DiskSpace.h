#pragma once

#include <QString>

namespace brevant::devd {

// `failure` said as a full disk when that is what it was (a write of ours or a tool's that met
// ENOSPC): "no space left on <folder> (<failure>)"; any other failure as it was. A person can act
// on the first; the second alone reads like a fault of the program.
QString withFullDisk(const QString& failure, const QString& folder);

} // namespace brevant::devd
