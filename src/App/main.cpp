#include "App/AppController.h"
#include "App/AppDetailCommands.h"
#include "App/ClipMenuCommands.h"
#include "App/FloatingPanelController.h"
#include "App/MirvaneApp.h"
#include "App/RealPlatform.h"
#include "App/SingleInstance.h"
#include "App/SupportDirectory.h"
#include "Services/AppState/AppSettings.h"
#include "Services/History/HistoryStore.h"
#include "Services/Paste/SwitcherOverlay.h"
#include "Services/Update/UpdateInstaller.h"
#include "Views/Panel/HistoryPanel.h"
#include "Views/Shared/Theme.h"
#include "Views/Switcher/SwitcherView.h"

#include <QApplication>
#include <QSettings>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

using namespace mirvane;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the program through the normal quit path, so
// the history is written on the way out (a logout sends SIGTERM).
void routeTerminationSignals(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    // The administrator half of an update install, started through pkexec:
    // no window, no settings, only the install.
    if (argc >= 2 && std::strcmp(argv[1], UpdateInstaller::privilegedOption) == 0) {
        QStringList arguments;
        for (int i = 2; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        return UpdateInstaller::runPrivilegedInstall(arguments);
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("mirvane: no X11 display found (DISPLAY is not set); start it inside a desktop session.\n",
                   stderr);
        return 1;
    }
    // Global shortcuts, the synthetic paste and the switcher speak X11; under
    // Wayland the program runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Mirvane"));
    QApplication::setApplicationName(QStringLiteral("Mirvane"));
    QApplication::setApplicationVersion(QStringLiteral(MIRVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("mirvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The theme's widget style everywhere: widgets with style sheets of
    // their own draw their check boxes and frames through the application's
    // style, not their window's.
    QApplication::setStyle(Theme::widgetStyle());

    QString socketProblem;
    SingleInstance instance(SingleInstance::defaultSocketPath(&socketProblem));
    if (!socketProblem.isEmpty()) {
        // Someone else's socket folder is never trusted; better no guard
        // against a second launch than letting another user answer it.
        std::fprintf(stderr, "Mirvane: %s; a second launch will not be noticed.\n", qPrintable(socketProblem));
    } else {
        if (instance.notifyRunning())
            return 0; // the running copy shows its panel
        if (!instance.listen())
            std::fputs("Mirvane: could not listen for a second launch.\n", stderr);
    }

    routeTerminationSignals(app);

    QSettings defaults;
    RealPlatform platform;
    AppController *controllerPointer = nullptr;
    AppEnvironment environment{platform.platform(), defaults, SupportDirectory::dataHome()};
    environment.makeSwitcherPanel = [&controllerPointer](SwitcherModel &model) -> std::unique_ptr<SwitcherOverlay> {
        return std::make_unique<SwitcherView>(model, controllerPointer ? &controllerPointer->store() : nullptr);
    };
    environment.makePanel = [&controllerPointer]() {
        return std::make_unique<FloatingPanelController>([&controllerPointer](std::function<void()> close) {
            AppController &app = *controllerPointer;
            HistoryView::Actions actions;
            actions.activeCount = [&app] { return app.settings().activeCount(); };
            actions.maskSecrets = [&app] { return app.maskSecrets(); };
            actions.paste = [&app](const ClipItem &item) { app.paste(item, PasteOrigin::panel); };
            actions.close = std::move(close);
            actions.detail = std::make_shared<AppDetailCommands>(app);
            actions.addLink = [&app](const QString &text) { app.addLinkManually(text); };
            actions.contextMenu = [&app](const ClipItem &item, const QPoint &pos, std::function<void(const QString &)> failed) {
                openClipContextMenu(app, item, pos, nullptr, std::move(failed));
            };
            actions.settings = &app.settings();
            actions.boards = &app.boards();
            actions.team = [&app] { return app.team().team(); };
            actions.teamBoards = [&app] { return app.team().boards(); };
            actions.teamService = &app.team();
            actions.pasteText = [&app](const QString &text) { app.pasteText(text); };
            actions.syncNow = [&app] { app.team().syncNow(); };
            actions.isSyncing = [&app] { return app.team().isSyncing(); };
            actions.lastSync = [&app]() -> std::optional<Timestamp> {
                if (const auto &last = app.team().lastSync())
                    return timestampFromDateTime(*last);
                return std::nullopt;
            };
            return new HistoryView(app.store(), std::move(actions));
        });
    };
    AppController controller(std::move(environment));
    controllerPointer = &controller;
    MirvaneApp tray(controller);

    QObject::connect(&instance, &SingleInstance::reopenRequested, &controller, &AppController::showPanel);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &AppController::willTerminate);

    controller.start();
    return app.exec();
}
