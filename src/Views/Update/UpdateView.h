#pragma once

#include "Services/Update/Updater.h"
#include "Views/Shared/GlassChrome.h"

#include <functional>

class QVBoxLayout;

namespace mirvane {

// The Software Update window: the program's icon and running version, and
// below them one block for the updater's state with that state's actions
// (skip, download and install, try again, quit to install by hand). It keeps
// no state of its own: the app controller hands it every new state.
class UpdateView final : public GlassWindow {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const UpdateDTO &)> skip;
        std::function<void(const UpdateDTO &)> download;
        std::function<void()> tryAgain;
        std::function<void()> quit;
    };

    UpdateView(const QString &appVersion, Actions actions, QWidget *parent = nullptr);

    // Rebuilds the state block.
    void showState(const Updater::State &state);
    QWidget *content() const { return m_content; }

    // Release notes from HTML to plain text: list items become bullets,
    // breaks and paragraph ends line breaks, other tags go, and &amp;, &lt;
    // and &gt; are decoded (in that order; nothing else).
    static QString plainNotes(const QString &html);
    // The manual-install text of the ready state.
    static QString readyText(const QString &archiveName, bool packageManaged);

private:
    QWidget *makeContent(const Updater::State &state);

    Actions m_actions;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
};

} // namespace mirvane
