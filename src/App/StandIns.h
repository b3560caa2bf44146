#pragma once

// Small stand-ins for services whose real versions come with later work:
// the panel, the updater and the auxiliary windows. Each keeps
// the signatures the controller
// calls, so start-up runs every step in order; each is replaced by its real
// service when that lands.

#include "Models/ClipItem.h"
#include "Models/Snippet.h"
#include "Services/APIRecords.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace mirvane {

class AppSettings;
class HistoryStore;

// --- updates --------------------------------------------------------

class Updater {
public:
    void startAutomaticChecks() {}
    void check(bool /*userInitiated*/) {}
    std::function<void()> onUpdateFound;
};

// --- windows ----------------------------------------------------------------

class WindowPresenter {
public:
    void present(const QString & /*id*/) {}
};

} // namespace mirvane
