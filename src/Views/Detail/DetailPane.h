#pragma once

#include "Views/Detail/DetailPaneModel.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace mirvane {

class HistoryPanelModel;
class PillButton;

// The column of one clip: header, media, edit row, note and tags, smart
// actions, details and actions, each built from the clip's DetailPaneModel.
// The text fields (editor, note, tag entry) stay the same widgets while the
// clip is shown, so typing and focus survive every redraw.
class DetailContent : public QWidget {
    Q_OBJECT
public:
    explicit DetailContent(std::unique_ptr<DetailPaneModel> model, QWidget *parent = nullptr);
    ~DetailContent() override;

    DetailPaneModel &model() const { return *m_model; }
    // Before another clip is shown: the note field loses its focus (and
    // saves what is being typed).
    void leaveClip();
    // Shows another clip with the same widgets.
    void setModel(std::unique_ptr<DetailPaneModel> model);
    QPlainTextEdit *editor() const { return m_editor; }
    QPlainTextEdit *noteField() const { return m_note; }
    QLineEdit *tagField() const { return m_tagField; }
    // The button of that title in the shown sections (tests).
    QList<PillButton *> buttons() const;

    // Builds every section again from the model.
    void rebuild();

    // The save dialog's answer; the pane asks through this so tests can answer.
    static std::function<QString(QWidget *parent)> &askImageTarget();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Fills the kept fields from the model and builds the sections.
    void attachModel();
    void updateDrafts();
    // The values of the details rows, in place.
    void updateDetails();
    QWidget *buildHeader();
    QWidget *buildMedia();
    QWidget *buildEditRow();
    QWidget *buildTagChips();
    QWidget *buildSmartActions();
    QWidget *buildDetails();
    QWidget *buildActions();
    QWidget *buildShare();

    std::unique_ptr<DetailPaneModel> m_model;
    QVBoxLayout *m_column;
    QList<QWidget *> m_built;
    QPointer<QWidget> m_details;
    // Kept while the clip is shown.
    QWidget *m_editorBlock;
    QPlainTextEdit *m_editor;
    QLabel *m_count;
    PillButton *m_save;
    QPlainTextEdit *m_note;
    QWidget *m_noteBox;
    QWidget *m_tagRow;
    QLineEdit *m_tagField;
    QWidget *m_suggestions;
    // The tags the suggestion buttons show now.
    QStringList m_shownSuggestions;
    bool m_rebuilding = false;
};

// The detail pane beside the card grid: the empty state, or the content of
// the selected clip, whose sections are built anew whenever another clip is
// selected.
class DetailPane : public QWidget {
    Q_OBJECT
public:
    DetailPane(std::shared_ptr<DetailCommands> commands, HistoryPanelModel &panel, QWidget *parent = nullptr);

    // The content shown now; none in the empty state.
    DetailContent *content() const { return m_content; }
    // Follows the panel's selection and the store's value of the clip.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<DetailCommands> m_commands;
    HistoryPanelModel &m_panel;
    QScrollArea *m_scroll;
    QPointer<DetailContent> m_content;
    std::optional<QUuid> m_shownID;
};

} // namespace mirvane
