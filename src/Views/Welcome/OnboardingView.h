#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QPushButton;
class QTimer;

namespace mirvane {

class PermissionStatus;

// One permission: its state, name and what it is for, and while it is
// missing an "Allow" button; when asking did not help, a line says what to do.
class PermissionRow final : public QWidget {
    Q_OBJECT
public:
    PermissionRow(const QString &title, const QString &detail, const QString &whatToDo,
                  std::function<void()> action, QWidget *parent = nullptr);
    void setGranted(bool granted);
    bool isGranted() const { return m_granted; }
    QPushButton *allowButton() const { return m_allow; }
    QLabel *whatToDoLine() const { return m_whatToDo; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_symbol;
    QPushButton *m_allow;
    QLabel *m_whatToDo;
    std::function<void()> m_action;
    bool m_granted = false;
};

// What the user can do about a missing permission, which this desktop cannot
// grant on request: both come with the X server's extensions in an X11 session.
QString inputMonitoringWhatToDo();
QString accessibilityWhatToDo();

// The welcome window with the two permissions. It re-reads them when it is
// shown or activated, and every second while it is shown where they can
// change without the program asking; the timer stops when the window is
// closed or hidden.
class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    // `available` tells whether the permissions can exist in this session at
    // all (not under Wayland); when not, a line says so once.
    OnboardingView(PermissionStatus &status, std::function<void()> onDone, QWidget *parent = nullptr);

    bool isRefreshing() const;
    // Names the panel's shortcut ("Super+Shift+V") in a line under the
    // introduction; an empty text hides the line.
    void setPanelShortcut(const QString &shortcut);
    QLabel *shortcutLine() const { return m_shortcut; }
    QPushButton *doneButton() const { return m_done; }
    PermissionRow *row(int index) const { return index == 0 ? m_input : m_accessibility; }
    QLabel *unavailableNote() const { return m_note; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showStatus();

    PermissionStatus &m_status;
    std::function<void()> m_onDone;
    PermissionRow *m_input;
    PermissionRow *m_accessibility;
    QLabel *m_note;
    QLabel *m_shortcut;
    QPushButton *m_done;
    QTimer *m_timer;
    // The status the window shows: input monitoring, accessibility.
    std::optional<std::pair<bool, bool>> m_shownStatus;
};

// Owns the one onboarding window for the life of the process.
class OnboardingWindowController {
public:
    // `panelShortcut` gives the panel shortcut's text at each show.
    explicit OnboardingWindowController(PermissionStatus &status, std::function<QString()> panelShortcut = {});
    ~OnboardingWindowController();
    // Brings the window to the front, making it on the first call; later
    // calls keep the first call's onDone.
    void show(const std::function<void()> &onDone);
    // Hides the window; the next show brings back the same one.
    void close();
    OnboardingView *window() const { return m_window; }

private:
    PermissionStatus &m_status;
    std::function<QString()> m_panelShortcut;
    QPointer<OnboardingView> m_window;
};

} // namespace mirvane
