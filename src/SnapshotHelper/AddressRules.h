#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace mirvane::snapshothelper {

// Whether the helper may connect to an address: a public one, or one the
// tests named on the command line.
bool admitsAddress(const QHostAddress &address);

// Tests only (set from the command line at start): addresses treated as
// public, so pages can be served from this computer.
void admitForTesting(const QHostAddress &address);

} // namespace mirvane::snapshothelper
