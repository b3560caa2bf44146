#pragma once

#include "Models/KeyShortcut.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace mirvane {

// A button that records a global shortcut. A click starts recording: the
// window grabs the keyboard (so no passive grab of this or another program
// fires), the program's own shortcuts are suspended, and every key press is
// consumed until one ends the recording. Esc (with any modifiers) cancels;
// modifier keys alone only wait for the key. One recorder records at a time;
// hiding or destroying it ends its recording with nothing stored.
class ShortcutRecorder final : public QWidget {
    Q_OBJECT

public:
    struct Result {
        bool keepRecording = false;
        std::optional<QString> warning;
    };
    // `onKey` gets each key press (not Esc, not a modifier alone) and says
    // whether recording goes on and what warning shows.
    ShortcutRecorder(std::function<KeyShortcut()> current, std::function<Result(const QKeyEvent &)> onKey,
        std::function<void()> suspendHotKeys, std::function<void()> resumeHotKeys, QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRecording() const { return m_recording; }
    QString buttonText() const;
    std::optional<QString> warning() const { return m_warning; }
    QPushButton *button() const { return m_button; }

    void start();
    void stop();
    // Re-reads the shortcut for the label.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void toggle();
    void updateLook();

    std::function<KeyShortcut()> m_current;
    std::function<Result(const QKeyEvent &)> m_onKey;
    std::function<void()> m_suspend;
    std::function<void()> m_resume;
    QPushButton *m_button;
    QLabel *m_warningLabel;
    bool m_recording = false;
    std::optional<QString> m_warning;

    static QPointer<ShortcutRecorder> s_active;
};

} // namespace mirvane
