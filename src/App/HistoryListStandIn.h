#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QListWidget;

namespace mirvane {

class AppController;

// A plain list of the history for the panel until its full view lands:
// newest first, a search field, Return or a double click pastes the clip.
class HistoryListStandIn : public QWidget {
    Q_OBJECT

public:
    HistoryListStandIn(AppController &app, std::function<void()> onClose, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void reload();
    void pasteCurrent();

    AppController &m_app;
    std::function<void()> m_onClose;
    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
};

} // namespace mirvane
