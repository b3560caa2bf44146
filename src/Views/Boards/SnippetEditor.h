#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace mirvane {

class BoardPageModel;
class PillButton;
class VariableChips;

// The editor column of the board page: the selected snippet's title and body
// with Save and delete for an own board, read-only text for a team board,
// the variable chips and Paste.
class SnippetEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 380;

    explicit SnippetEditor(BoardPageModel &model, QWidget *parent = nullptr);

    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *bodyEditor() const { return m_body; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void loadDrafts();
    void refresh();

    BoardPageModel &m_model;
    QStackedWidget *m_stack;
    QWidget *m_empty;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QLineEdit *m_title;
    QPlainTextEdit *m_body;
    QLabel *m_hint;
    QLabel *m_teamTitle;
    QLabel *m_teamBody;
    VariableChips *m_chips;
    PillButton *m_paste;
    PillButton *m_save;
    PillButton *m_delete;
};

} // namespace mirvane
