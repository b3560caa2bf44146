#pragma once

#include "Views/Panel/HistoryPanelModel.h"
#include "Views/Panel/SidebarModel.h"
#include "Views/Shared/GlassChrome.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace mirvane {

class AppSettings;
class BoardStore;
class BoardView;
class DetailCommands;
class HistoryStore;
class ItemGrid;
class LinksToolbar;

// Offers every key press of the window its host widget sits in to a handler
// before the focused widget sees it (an application event filter), so the
// panel's keys work whatever has the focus. Key releases and presses in other
// windows pass untouched.
class KeyCatcher : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(QKeyEvent *)>;
    KeyCatcher(QWidget *host, Handler handler);
    ~KeyCatcher() override;
    void setHandler(Handler handler) { m_handler = std::move(handler); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_host;
    Handler m_handler;
};

// The frameless glass window of the history panel: takes the focus, a close
// request only hides it, floats above other windows when asked.
class FloatingPanel : public GlassWindow {
    Q_OBJECT
public:
    explicit FloatingPanel(QWidget *parent = nullptr);

    // The panel size for a screen's available area (none: no screen known).
    static QSize panelSize(std::optional<QSize> available);
    // Sizes and centres the panel on the screen under the mouse.
    void placeOnMouseScreen();
    void setKeepOnTop(bool onTop);
    bool keepOnTop() const { return m_keepOnTop; }
    // Shows, raises and asks the window manager for the focus.
    void present();

Q_SIGNALS:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_keepOnTop = true;
};

// The whole content of the history panel: sidebar column, search header with
// chips and count, the grid or a content state, and the detail column.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<int()> activeCount;
        std::function<bool()> maskSecrets;
        std::function<void(const ClipItem &)> paste;
        std::function<void()> close;
        // What the detail pane edits and calls; without it the pane shows no clip.
        std::shared_ptr<DetailCommands> detail;
        // The Links section's add-link field, and a card's context menu at a
        // global position (`failed` shows a status line under the grid).
        std::function<void(const QString &)> addLink;
        std::function<void(const ClipItem &, const QPoint &, std::function<void(const QString &)> failed)> contextMenu;
        // The sidebar's and the board page's sources; without a board store
        // there is no board page.
        const AppSettings *settings = nullptr;
        BoardStore *boards = nullptr;
        std::function<std::optional<TeamDTO>()> team;
        std::function<QList<Board>()> teamBoards;
        // Announces a change of the team (its roles, members and boards).
        const QObject *teamService = nullptr;
        std::function<void(const QString &)> pasteText;
        // The sync button: starts a team sync, and what it shows.
        std::function<void()> syncNow;
        std::function<bool()> isSyncing;
        std::function<std::optional<Timestamp>()> lastSync;
    };
    HistoryView(const HistoryStore &store, Actions actions, QWidget *parent = nullptr);

    HistoryPanelModel &model() { return *m_model; }
    ItemGrid *grid() const { return m_grid; }
    QLineEdit *searchField() const { return m_search; }
    LinksToolbar *linksToolbar() const { return m_links; }
    // A line under the grid until the next click on it (a failed team share).
    void showStatus(const QString &text);
    bool handleKey(QKeyEvent *event);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    // Re-reads the sync state and the masking of secrets.
    void followTeamAndSettings();

private:
    void refresh();
    void followMotion();

    const HistoryStore &m_store;
    Actions m_actions;
    HistoryPanelModel *m_model;
    QWidget *m_header;
    QLineEdit *m_search;
    QToolButton *m_clear;
    QStackedWidget *m_stack;
    ItemGrid *m_grid;
    QWidget *m_state;
    QWidget *m_detail;
    QWidget *m_buttons;
    QToolButton *m_sync;
    KeyCatcher *m_catcher;
    LinksToolbar *m_links = nullptr;
    QLabel *m_status = nullptr;
    bool m_shownOnce = false;
    BoardView *m_boardPage = nullptr;
};

} // namespace mirvane
