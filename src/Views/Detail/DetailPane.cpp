/*
 * Shows one clip in a scrolling side column, from its header and media to its actions and sharing.
 * DetailPane follows the panel's selection: for the same clip it passes the item to the model, for
 * another it brings in a new DetailPaneModel. DetailContent shows what the model reports. The
 * model's changed signal queues rebuild(), which makes the section widgets anew but keeps the
 * editor, note and tag entry so typing survives, while draft and count changes are applied in
 * place. The m_rebuilding flag keeps text set by the code from coming back as a user's edit.
 */
#include "Views/Detail/DetailPane.h"

#include "Models/ColorTools.h"
#include "Services/History/HistoryStore.h"
#include "Views/Detail/DetailPaneParts.h"
#include "Views/Panel/ClipPreview.h"
#include "Views/Panel/HistoryPanelModel.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane {

namespace {

constexpr int kPaneWidth = 380;
// The content width is what is left of the 380 pixel pane after the 20 pixel margins on both
// sides: 340.
constexpr int kContentWidth = kPaneWidth - 40;

const char *const kFieldStyle = "QPlainTextEdit, QLineEdit { background: transparent; border: none; color: rgba(255,255,255,240); "
                                "selection-background-color: #8B5CF6; }";

QVBoxLayout *column(QWidget *owner, int spacing, QMargins margins = {})
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout *row(QWidget *owner, int spacing)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Made without a parent; adding it to a widget's layout gives it one. It takes no focus, so a
// click does not pull the keyboard out of the note, where a loss of focus saves the text.
PillButton *pill(const QString &title, const QString &symbol, PillVariant variant = PillVariant::plain)
{
    auto *button = new PillButton(title, symbol);
    button->setProminent(variant == PillVariant::prominent);
    button->setDestructive(variant == PillVariant::destructive);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A grid with as many columns as fit at the given least width, and no more
// than fit the widest cell whole; cells stretch to the column unless told.
QWidget *buttonGrid(const QList<QWidget *> &cells, int minWidth, int spacing, bool stretch = true)
{
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    int widest = minWidth;
    for (const QWidget *cell : cells)
        widest = std::max(widest, cell->sizeHint().width());
    // n columns need n widths and n - 1 gaps, hence the spacing added to both sides. With the 340
    // pixel content, a least width of 150 and spacing 8 this is 348 / 158 = 2 columns; a cell 200
    // wide makes it 348 / 208 = 1. A cell wider than the content still gets one column, which also
    // keeps the loop below from dividing by zero.
    const int columns = std::max(1, (kContentWidth + spacing) / (widest + spacing));
    for (int i = 0; i < cells.size(); ++i) {
        cells[i]->setSizePolicy(stretch ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
        layout->addWidget(cells[i], i / columns, i % columns, stretch ? Qt::Alignment() : Qt::AlignLeft);
    }
    for (int c = 0; c < columns; ++c)
        layout->setColumnStretch(c, 1);
    return grid;
}

QToolButton *menuButton(const QString &title, const QString &symbol, QMenu *menu)
{
    auto *button = new QToolButton;
    button->setText(title);
    button->setIcon(symbols::icon(symbol, Theme::textPrimary()));
    button->setIconSize(QSize(14, 14));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A press opens the menu at once; the button has no action of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    Theme::applyMenuLook(menu);
    // setMenu() does not take ownership, so the caller must give the menu a parent.
    button->setMenu(menu);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(Theme::font(12, QFont::Medium));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; color: rgba(255,255,255,240); background: transparent; }"
                                         "QToolButton:disabled { color: rgba(255,255,255,90); }"
                                         "QToolButton::menu-indicator { image: none; width: 0; }"));
    return button;
}

} // namespace

// ---- DetailContent

std::function<QString(QWidget *)> &DetailContent::askImageTarget()
{
    // One function shared by every DetailContent and handed out by reference, so a caller can put
    // another in its place. It answers an empty string when the dialog is cancelled, and the slot
    // in buildActions() then saves nothing.
    static std::function<QString(QWidget *)> ask = [](QWidget *parent) {
        QFileDialog dialog(parent, QStringLiteral("Save Image"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("PNG image (*.png)"));
        dialog.setDefaultSuffix(QStringLiteral("png"));
        dialog.selectFile(DetailPaneModel::proposedImageName());
        dialog.setWindowModality(Qt::WindowModal);
        Theme::applyDarkLook(&dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        // Only PNG: a name typed with another ending still gets ".png".
        QString target = dialog.selectedFiles().first();
        // The test ignores case: "a.PNG" stays as it is, while "a.jpg" becomes "a.jpg.png".
        if (!target.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
            target += QStringLiteral(".png");
        return target;
    };
    return ask;
}

// Builds only the widgets that live as long as the content: the editor block, the note and the tag
// row. They are placed in the column later, by the rebuild() that attachModel() runs.
DetailContent::DetailContent(std::unique_ptr<DetailPaneModel> model, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
{
    setAutoFillBackground(false);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 54, 20, 20);
    m_column->setSpacing(0);

    // The editor block: the media slot while editing.
    m_editorBlock = new QWidget(this);
    auto *editorColumn = column(m_editorBlock, 8);
    auto *editorBox = new RoundedBox(14, Theme::black(0.35), [] {
        QColor c = Theme::accentStart();
        c.setAlphaF(0.6);
        return c;
    }());
    auto *editorBoxLayout = new QVBoxLayout(editorBox);
    editorBoxLayout->setContentsMargins(10, 10, 10, 10);
    m_editor = new QPlainTextEdit(editorBox);
    m_editor->setObjectName(QStringLiteral("DetailEditor"));
    m_editor->setStyleSheet(QLatin1String(kFieldStyle));
    m_editor->setMinimumHeight(200);
    editorBoxLayout->addWidget(m_editor);
    editorColumn->addWidget(editorBox);
    auto *editorButtons = new QWidget(m_editorBlock);
    auto *buttonRow = row(editorButtons, 8);
    m_count = plainLabel(QString(), Theme::captionFont(), Theme::textTertiary());
    auto *cancel = pill(QStringLiteral("Cancel"), QString());
    m_save = pill(QStringLiteral("Save"), QString(), PillVariant::prominent);
    m_save->setFixedWidth(90);
    buttonRow->addWidget(m_count);
    buttonRow->addStretch(1);
    buttonRow->addWidget(cancel);
    buttonRow->addWidget(m_save);
    editorColumn->addWidget(editorButtons);
    m_editorBlock->hide();
    // The kept widgets outlive a model, so these slots go through m_model at the moment of the
    // click instead of being tied to one model.
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_model->cancelEditing(); });
    connect(m_save, &QAbstractButton::clicked, this, [this] { m_model->save(); });
    // textChanged also comes when the code sets the text, and the flag keeps that from being taken
    // as a draft.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_rebuilding)
            m_model->setDraft(m_editor->toPlainText());
    });

    // The note field: Return saves, Shift+Return breaks the line.
    m_note = new GrowingTextField(1, 4);
    m_note->setObjectName(QStringLiteral("DetailNote"));
    m_note->setStyleSheet(QLatin1String(kFieldStyle));
    m_note->setFont(Theme::font(13, QFont::Normal, Theme::Design::rounded));
    m_note->setPlaceholderText(QStringLiteral("Add a note so you can find this later…"));
    // The filter sees the note's Return key and its loss of focus before the field does.
    m_note->installEventFilter(this);
    m_noteBox = new NoteBox(m_note, this);
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_rebuilding)
            m_model->setNoteDraft(m_note->toPlainText());
    });

    // The tag entry row.
    m_tagRow = new RoundedBox(10, Theme::white(0.05), QColor(Qt::transparent), this);
    auto *tagLayout = row(m_tagRow, 8);
    tagLayout->setContentsMargins(10, 7, 10, 7);
    auto *hash = new SymbolMark(QStringLiteral("number"), Theme::accentEnd(), 12);
    m_tagField = new QLineEdit(m_tagRow);
    m_tagField->setObjectName(QStringLiteral("DetailTagField"));
    m_tagField->setFrame(false);
    m_tagField->setStyleSheet(QLatin1String(kFieldStyle));
    m_tagField->setFont(Theme::font(12.5, QFont::Normal, Theme::Design::rounded));
    m_tagField->setPlaceholderText(QStringLiteral("Add tag"));
    QPalette palette = m_tagField->palette();
    palette.setColor(QPalette::PlaceholderText, Theme::textTertiary());
    m_tagField->setPalette(palette);
    m_note->setPalette(palette);
    m_suggestions = new QWidget(m_tagRow);
    // updateDrafts() casts this widget's layout to QHBoxLayout, so it has to stay a row.
    row(m_suggestions, 6);
    tagLayout->addWidget(hash);
    tagLayout->addWidget(m_tagField, 1);
    tagLayout->addWidget(m_suggestions);
    // textEdited ignores setText(), so updateDrafts() can write the field without the draft coming
    // back to the model.
    connect(m_tagField, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setTagDraft(text); });
    connect(m_tagField, &QLineEdit::returnPressed, this, [this] { m_model->addTag(); });

    attachModel();
}

void DetailContent::setModel(std::unique_ptr<DetailPaneModel> model)
{
    // The old clip's widgets and connections go with its model; the kept
    // fields are emptied and filled from the new one.
    m_model = std::move(model);
    m_shownSuggestions.clear();
    m_tagField->clear();
    attachModel();
}

// Clearing the focus sends FocusOut right away, and eventFilter() answers it with saveNote(). It
// must therefore run before setModel(), while m_model is still the clip the note belongs to.
void DetailContent::leaveClip()
{
    if (m_note->hasFocus())
        m_note->clearFocus();
}

// Runs once for each model, from the constructor and from setModel(). The final rebuild() is
// called directly rather than queued, so a new clip does not show the old sections for a moment
// first.
void DetailContent::attachModel()
{
    m_editor->setFont(m_model->isCode() ? Theme::font(12, QFont::Normal, Theme::Design::monospaced)
                                        : Theme::font(13.5, QFont::Normal, Theme::Design::rounded));
    // The editor holds the clip's whole text only while it is edited: laying
    // out a long text costs far more than the bounded part the media shows.
    m_rebuilding = true;
    if (!m_model->isEditing() && !m_editor->document()->isEmpty())
        m_editor->clear();
    // The flag is up, so neither clear() nor setPlainText() writes into the new model's drafts.
    m_note->setPlainText(m_model->noteDraft());
    m_rebuilding = false;

    // Queued, so the sections are not replaced while the click or key that caused the change is
    // still being handled.
    connect(m_model.get(), &DetailPaneModel::changed, this, [this] {
        QMetaObject::invokeMethod(this, &DetailContent::rebuild, Qt::QueuedConnection);
    });
    // Drafts and counts are updated in place and at once; a rebuild for each typed letter would be
    // costly and is not needed.
    connect(m_model.get(), &DetailPaneModel::draftsChanged, this, &DetailContent::updateDrafts);
    connect(m_model.get(), &DetailPaneModel::textCountsChanged, this, &DetailContent::updateDetails);

    // The image's facts, read once in the background.
    if (m_model->item().kind == ClipItem::Kind::image) {
        if (const auto url = m_model->imageURL()) {
            // The load is tied to this widget, which survives a change of clip, so the guarded
            // pointer is what drops a result that arrives after its model is gone.
            QPointer<DetailPaneModel> model(m_model.get());
            ImageInfo::load(url->toLocalFile(), this, [model](std::optional<ImageInfo> info) {
                if (model && info)
                    model->setImageInfo(info);
            });
        }
    }
    rebuild();
}

DetailContent::~DetailContent()
{
    // The filter uses m_model, so it is taken off before the members are destroyed; a loss of
    // focus during teardown then saves nothing.
    m_note->removeEventFilter(this);
}

// A plain Return or keypad Enter saves the note and is swallowed, so no line break is typed; with
// Shift it goes on to the field. FocusOut saves too but is passed on, because the field must still
// see it to drop its cursor.
bool DetailContent::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_note) {
        if (event->type() == QEvent::FocusOut) {
            m_model->saveNote();
        } else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
                m_model->saveNote();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DetailContent::updateDrafts()
{
    // The count reads the whole draft: only while it is on screen.
    if (m_model->isEditing())
        m_count->setText(m_model->draftCount());
    m_save->setEnabled(m_model->canSave());
    // Set only when the model holds another text than the field; writing it on every keystroke
    // would send the cursor to the end.
    if (m_tagField->text() != m_model->tagDraft())
        m_tagField->setText(m_model->tagDraft());
    // The suggestions follow the typed tag; the other drafts change on every
    // keystroke without touching them.
    const QStringList suggestions = m_model->suggestions();
    if (suggestions == m_shownSuggestions)
        return;
    m_shownSuggestions = suggestions;
    auto *layout = static_cast<QHBoxLayout *>(m_suggestions->layout());
    // takeAt() hands over only the layout item, so the button is deleted separately, and later:
    // its own click may be what led here.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (const QString &tag : suggestions) {
        auto *button = new QToolButton(m_suggestions);
        button->setText(QStringLiteral("#") + tag);
        button->setFont(Theme::font(11, QFont::DemiBold, Theme::Design::rounded));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                                  .arg(Theme::styleColor(Theme::textSecondary())));
        // The tag is copied into the slot, since the list it comes from does not last until the
        // click.
        connect(button, &QToolButton::clicked, this, [this, tag] { m_model->addSuggestion(tag); });
        layout->addWidget(button);
    }
}

// isVisibleTo() asks whether the button would show if the content did, so this also works before
// the window is shown. Hidden blocks, such as the editor when not editing, and replaced sections
// awaiting deletion are left out because rebuild() hid them.
QList<PillButton *> DetailContent::buttons() const
{
    QList<PillButton *> list;
    for (PillButton *button : findChildren<PillButton *>()) {
        if (button->isVisibleTo(this))
            list << button;
    }
    return list;
}

// Clears the column, walks the model's sections in their order, hides the kept widgets that found
// no place, and lays everything out once at the end. It reads its content from the model alone, so
// a second run without a change gives the same column.
void DetailContent::rebuild()
{
    m_rebuilding = true;
    // The column is laid out once, when every section is in: each widget
    // shown into an active layout would lay out the whole column again.
    m_column->setEnabled(false);
    for (QWidget *widget : std::as_const(m_built)) {
        // Deletion waits for the event loop, so the old widgets are hidden now; otherwise they
        // would stay visible among the new ones, and buttons() would still count them.
        widget->hide();
        widget->deleteLater();
    }
    m_built.clear();
    // Only the layout items and spacers go here; the kept widgets stay children of this content.
    while (QLayoutItem *item = m_column->takeAt(0))
        delete item;

    // Built widgets are made again each time; the kept ones (editor, note,
    // tag entry) are only placed, so they keep their text and focus.
    QList<QWidget *> placed;
    // A new section starts at the column's width: shown at the default
    // width, it would lay out its text once for nothing.
    const int columnWidth
        = width() - m_column->contentsMargins().left() - m_column->contentsMargins().right();
    auto add = [this, columnWidth](QWidget *widget) {
        // Some build functions return nullptr when there is nothing to show.
        if (!widget)
            return;
        if (columnWidth > 0)
            widget->resize(columnWidth, widget->height());
        widget->setParent(this);
        m_column->addWidget(widget);
        widget->show();
        m_built << widget;
    };
    auto place = [this, &placed](QWidget *widget) {
        m_column->addWidget(widget);
        widget->show();
        placed << widget;
    };
    const auto sections = m_model->sections();
    for (const DetailPaneModel::Section section : sections) {
        // The 16 pixel gap goes before a section, so the first one gets none.
        if (section != sections.first())
            m_column->addSpacing(16);
        switch (section) {
        case DetailPaneModel::Section::header:
            add(buildHeader());
            break;
        case DetailPaneModel::Section::media:
            // While editing, the kept editor block takes the media's place; building a new editor
            // here would lose the cursor and undo history.
            if (m_model->media() == DetailPaneModel::Media::editor)
                place(m_editorBlock);
            else
                add(buildMedia());
            break;
        case DetailPaneModel::Section::editRow:
            add(buildEditRow());
            break;
        case DetailPaneModel::Section::notesAndTags:
            add(new SectionCaption(QStringLiteral("Note & tags"), QStringLiteral("note.text")));
            m_column->addSpacing(10);
            place(m_noteBox);
            if (const auto &message = m_model->noteMessage()) {
                m_column->addSpacing(10);
                auto *line = plainLabel(*message, Theme::captionFont(), Theme::color(0xFCA5A5));
                line->setWordWrap(true);
                line->setObjectName(QStringLiteral("NoteMessage"));
                add(line);
            }
            if (QWidget *chips = buildTagChips()) {
                m_column->addSpacing(10);
                add(chips);
            }
            m_column->addSpacing(10);
            place(m_tagRow);
            break;
        case DetailPaneModel::Section::smartActions:
            add(buildSmartActions());
            break;
        case DetailPaneModel::Section::details:
            add(buildDetails());
            break;
        case DetailPaneModel::Section::actions:
            add(buildActions());
            break;
        }
    }
    // A kept widget that is no longer in the column would otherwise stay on screen at its old
    // position.
    for (QWidget *kept : {m_editorBlock, m_noteBox, m_tagRow}) {
        if (!placed.contains(kept))
            kept->hide();
    }
    // Takes the spare height, so a short clip's sections stay at the top.
    m_column->addStretch(1);
    // Equal text is not set again, which keeps the cursor and undo history when a rebuild comes in
    // the middle of editing.
    if (placed.contains(m_editorBlock) && m_editor->toPlainText() != m_model->draft())
        m_editor->setPlainText(m_model->draft());
    m_column->setEnabled(true);
    // Lays out now rather than at the next layout request, so the new widgets have their places
    // when this returns.
    m_column->activate();
    m_rebuilding = false;
    updateDrafts();
}

QWidget *DetailContent::buildHeader()
{
    const auto header = m_model->header();
    auto *badges = new HeaderBadges(header);
    return badges;
}

// Every connection here has the model as its receiver, so it ends with the model, even though the
// widgets wait for deletion a little longer. The painters can still run in that time and therefore
// hold their own copy of the path or clip.
QWidget *DetailContent::buildMedia()
{
    const ClipItem &item = m_model->item();
    DetailPaneModel *model = m_model.get();
    switch (m_model->media()) {
    case DetailPaneModel::Media::secret: {
        auto *box = new RoundedBox(14, Theme::color(0xFBBF24, 0.06), Theme::color(0xFBBF24, 0.30));
        auto *stack = column(box, 12, QMargins(14, 14, 14, 14));
        stack->addWidget(new SecretPicture(item));
        auto *note = plainLabel(m_model->secretNote(), Theme::captionFont(), Theme::textSecondary());
        note->setWordWrap(true);
        stack->addWidget(note);
        auto *reveal = pill(QStringLiteral("Reveal for 15 seconds"), QStringLiteral("eye"));
        connect(reveal, &QAbstractButton::clicked, model, &DetailPaneModel::reveal);
        stack->addWidget(reveal, 0, Qt::AlignLeft);
        return box;
    }
    case DetailPaneModel::Media::editor:
        return nullptr;
    case DetailPaneModel::Media::image: {
        const auto url = m_model->imageURL();
        const std::optional<QString> path = url ? std::optional(url->toLocalFile()) : std::nullopt;
        auto *picture = new PictureBlock(270, true, [path](QPainter &p, const QRectF &r, const PreviewContext &context) {
            p.fillRect(r, Theme::black(0.30));
            paintThumbnail(p, r, path, ThumbSize::detailImage, ContentMode::fit, context);
        });
        connect(picture, &PictureBlock::clicked, model, &DetailPaneModel::previewImage);
        return picture;
    }
    case DetailPaneModel::Media::files:
        return new FilesBlock(item.fileURLs());
    case DetailPaneModel::Media::link: {
        auto *block = new QWidget;
        auto *stack = column(block, 12);
        // The painter copies the clip but holds the store by pointer: it comes from the commands
        // object, which the pane keeps from one clip to the next, and not from the model.
        const HistoryStore *store = &m_model->commands().store();
        auto *snapshot = new PictureBlock(200, m_model->linkImageURL().has_value(),
                                          [item, store](QPainter &p, const QRectF &r, PreviewContext context) {
                                              context.store = store;
                                              paintLinkThumb(p, r, item, context, ThumbSize::detailLink);
                                          });
        connect(snapshot, &PictureBlock::clicked, model, &DetailPaneModel::previewLinkImage);
        stack->addWidget(snapshot);
        // Title and address wrap anywhere a word is longer than the pane.
        auto *title = new WrappingText(m_model->linkTitle(), Theme::font(16, QFont::Bold, Theme::Design::rounded),
                                       Theme::textPrimary());
        title->setObjectName(QStringLiteral("linkTitle"));
        stack->addWidget(title);
        auto *address = new WrappingText(item.linkURL()->toString(QUrl::FullyEncoded),
                                         Theme::font(11.5, QFont::Normal, Theme::Design::monospaced), Theme::accentEnd(), 3);
        address->setObjectName(QStringLiteral("linkAddress"));
        stack->addWidget(address);
        if (const auto expanded = m_model->expandedFrom())
            stack->addWidget(new ElidedLabel(*expanded, Theme::smallCaptionFont(), Theme::textTertiary()));
        if (const auto status = m_model->linkStatusLine()) {
            const bool failed = item.linkStatus == LinkStatus::failed;
            stack->addWidget(new SymbolLabel(failed ? QStringLiteral("exclamationmark.triangle")
                                                     : QStringLiteral("camera.viewfinder"),
                                              *status, failed ? Theme::color(0xFCA5A5) : Theme::textSecondary()));
        }
        return block;
    }
    case DetailPaneModel::Media::color: {
        // The result is used without a test, so the model must report Media::color only for text
        // that colortools::parse() accepts.
        const RGBA rgba = *colortools::parse(item.text.value_or(QString()));
        auto *block = new QWidget;
        auto *stack = column(block, 12);
        stack->addWidget(new ColorSwatch(Theme::color(rgba)));
        const QList<std::pair<QString, QString>> rows{{QStringLiteral("HEX"), colortools::hex(rgba)},
                                                      {QStringLiteral("RGB"), colortools::rgbString(rgba)},
                                                      {QStringLiteral("HSL"), colortools::hslString(rgba)}};
        for (const auto &[label, value] : rows) {
            auto *box = new RoundedBox(10, Theme::white(0.05), QColor(Qt::transparent));
            auto *line = row(box, 8);
            line->setContentsMargins(12, 8, 12, 8);
            auto *name = plainLabel(label, Theme::font(10, QFont::Bold, Theme::Design::rounded), Theme::textTertiary());
            name->setFixedWidth(34);
            line->addWidget(name);
            line->addWidget(plainLabel(value, Theme::font(13, QFont::Medium, Theme::Design::monospaced),
                                       Theme::textPrimary(), true));
            line->addStretch(1);
            auto *copy = new QToolButton;
            copy->setIcon(symbols::icon(QStringLiteral("doc.on.doc"), Theme::textSecondary()));
            copy->setIconSize(QSize(13, 13));
            copy->setAutoRaise(true);
            copy->setFocusPolicy(Qt::NoFocus);
            copy->setToolTip(QStringLiteral("Copy ") + label);
            copy->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
            // A structured binding could not be captured by a lambda before C++20, hence the named
            // copy.
            const QString text = value;
            connect(copy, &QToolButton::clicked, model, [model, text] { model->commands().copyText(text); });
            line->addWidget(copy);
            stack->addWidget(box);
        }
        return block;
    }
    case DetailPaneModel::Media::text: {
        auto *box = new RoundedBox(14, Theme::black(0.30), Theme::surfaceStroke());
        auto *stack = column(box, 0, QMargins(14, 14, 14, 14));
        auto *text = new ShownText(DetailPaneModel::shownText(item.text.value_or(QString())),
                                   m_model->isCode() ? Theme::font(12, QFont::Normal, Theme::Design::monospaced)
                                                     : Theme::font(13.5, QFont::Normal, Theme::Design::rounded),
                                   Theme::textPrimary());
        text->setObjectName(QStringLiteral("ShownText"));
        stack->addWidget(text);
        return box;
    }
    }
    // A media value without a case above gives no widget, and add() skips the null.
    return nullptr;
}

QWidget *DetailContent::buildEditRow()
{
    auto *widget = new QWidget;
    auto *layout = row(widget, 8);
    if (!m_model->isEditing()) {
        auto *edit = pill(QStringLiteral("Edit text"), QStringLiteral("pencil"));
        connect(edit, &QAbstractButton::clicked, m_model.get(), [this] {
            m_model->startEditing();
            // The editor is filled at once, with the flag keeping the text from being stored as a
            // new draft. A later rebuild() finds it equal to the draft and leaves it alone.
            m_rebuilding = true;
            m_editor->setPlainText(m_model->draft());
            m_rebuilding = false;
            // The editor may still be hidden here, because rebuild() places it from the event
            // loop. The zero timer puts the focus request after the current click, and the pointer
            // is tested in case the editor is gone by then.
            QTimer::singleShot(0, m_editor, [editor = QPointer<QPlainTextEdit>(m_editor)] {
                if (editor)
                    editor->setFocus();
            });
        });
        layout->addWidget(edit);
    }
    if (m_model->item().editedAt) {
        // The label keeps this function and may call it after the model was replaced, so the
        // pointer is guarded and a missing model gives an empty caption.
        QPointer<DetailPaneModel> model(m_model.get());
        layout->addWidget(new TickingLabel(
            [model] { return model ? model->editedCaption(model->now()).value_or(QString()) : QString(); },
            Theme::smallCaptionFont(), Theme::textTertiary()));
    }
    layout->addStretch(1);
    return widget;
}

QWidget *DetailContent::buildTagChips()
{
    const QStringList tags = m_model->item().tagList();
    if (tags.isEmpty())
        return nullptr;
    QList<QWidget *> chips;
    DetailPaneModel *model = m_model.get();
    for (const QString &tag : tags) {
        auto *chip = new TagChip(tag);
        connect(chip, &TagChip::removeRequested, model, [model, tag] { model->removeTag(tag); });
        chips << chip;
    }
    // The chips are not stretched. With a least width of 90 and spacing 6 there are at most 346 /
    // 96 = 3 columns, and a chip 110 pixels wide brings it down to 346 / 116 = 2.
    return buttonGrid(chips, 90, 6, false);
}

QWidget *DetailContent::buildSmartActions()
{
    DetailPaneModel *model = m_model.get();
    auto *widget = new QWidget;
    auto *stack = column(widget, 10);
    auto *header = new QWidget;
    auto *headerRow = row(header, 8);
    headerRow->addWidget(new SectionCaption(QStringLiteral("Smart actions"), QStringLiteral("wand.and.stars")));
    headerRow->addStretch(1);
    if (const auto title = model->showAllTitle()) {
        auto *toggle = new QToolButton;
        toggle->setText(*title);
        toggle->setFont(Theme::font(12, QFont::DemiBold));
        toggle->setAutoRaise(true);
        toggle->setFocusPolicy(Qt::NoFocus);
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                                  .arg(Theme::styleColor(Theme::accentEnd())));
        connect(toggle, &QToolButton::clicked, model, &DetailPaneModel::toggleShowAll);
        headerRow->addWidget(toggle);
    }
    stack->addWidget(header);
    QList<QWidget *> cells;
    for (const SmartAction &action : model->shownActions()) {
        auto *button = pill(action.title, action.symbol);
        // Copied, because the action belongs to the list being walked and the click comes later.
        const QString id = action.id;
        connect(button, &QAbstractButton::clicked, model, [model, id] { model->runAction(id); });
        cells << button;
    }
    stack->addWidget(buttonGrid(cells, 150, 8));
    if (const auto &result = model->actionResult()) {
        QColor stroke = Theme::accentEnd();
        stroke.setAlphaF(0.35);
        auto *box = new RoundedBox(12, Theme::black(0.30), stroke);
        auto *boxColumn = column(box, 8, QMargins(12, 12, 12, 12));
        boxColumn->addWidget(plainLabel(result->title, Theme::font(11, QFont::Bold, Theme::Design::rounded), Theme::accentEnd()));
        auto *text = plainLabel(result->text, Theme::font(12, QFont::Normal, Theme::Design::monospaced), Theme::textPrimary(), true);
        text->setObjectName(QStringLiteral("ActionResultText"));
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        if (result->isCode) {
            // Code keeps its lines: the box scrolls sideways rather than
            // breaking a line in the middle.
            text->setWordWrap(false);
            text->adjustSize();
            scroll->setWidget(text);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            // 316 pixels: the content's 340 less the box margins of 12 on both sides. Text wider
            // than that brings up the horizontal bar, whose height is added so that it does not
            // cover the last line.
            const int shownWidth = kContentWidth - 24;
            const int bar = text->width() > shownWidth ? scroll->horizontalScrollBar()->sizeHint().height() : 0;
            // Text 60 high with a 12 pixel bar gives 60 + 4 + 12 = 76; anything above 180 is
            // capped and scrolls.
            scroll->setFixedHeight(std::min(180, text->height() + 4 + bar));
        } else {
            text->setWordWrap(true);
            scroll->setWidget(text);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // 340 - 24 - 14 = 302: the text wraps 14 pixels short of the box's inner width. The
            // height is then asked for at that width, so 10 lines of 15 pixels give 154, while 20
            // lines would pass the limit and are held at 180.
            text->setFixedWidth(kContentWidth - 24 - 14);
            text->adjustSize();
            scroll->setFixedHeight(std::min(180, text->heightForWidth(text->width()) + 4));
        }
        boxColumn->addWidget(scroll);
        auto *buttons = new QWidget;
        auto *buttonRow = row(buttons, 8);
        auto *paste = pill(QStringLiteral("Paste"), QStringLiteral("return"), PillVariant::prominent);
        auto *copy = pill(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"));
        auto *save = pill(QStringLiteral("Save"), QStringLiteral("plus"));
        paste->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(paste, &QAbstractButton::clicked, model, &DetailPaneModel::pasteResult);
        connect(copy, &QAbstractButton::clicked, model, &DetailPaneModel::copyResult);
        connect(save, &QAbstractButton::clicked, model, &DetailPaneModel::saveResult);
        buttonRow->addWidget(paste);
        buttonRow->addWidget(copy);
        buttonRow->addWidget(save);
        buttonRow->addStretch(1);
        boxColumn->addWidget(buttons);
        stack->addWidget(box);
    }
    return widget;
}

QWidget *DetailContent::buildDetails()
{
    auto *box = new RoundedBox(14, Theme::white(0.04), Theme::surfaceStroke());
    auto *stack = column(box, 0, QMargins(12, 4, 12, 4));
    for (const auto &info : m_model->infoRows())
        stack->addWidget(new InfoRowView(info.label, info.value));
    // Remembered so updateDetails() can change the values without a rebuild.
    m_details = box;
    return box;
}

// Writes new values into the rows already built, finding each value label by an object name equal
// to the row's label. A row that has no such label is skipped, so an added or removed row shows
// only after a rebuild().
void DetailContent::updateDetails()
{
    if (!m_details)
        return;
    for (const auto &info : m_model->infoRows()) {
        if (auto *value = m_details->findChild<ElidedLabel *>(info.label))
            value->setText(info.value);
    }
}

QWidget *DetailContent::buildActions()
{
    DetailPaneModel *model = m_model.get();
    auto *widget = new QWidget;
    auto *stack = column(widget, 10);

    auto *primary = new QWidget;
    auto *primaryRow = row(primary, 8);
    auto *paste = pill(QStringLiteral("Paste"), QStringLiteral("return"), PillVariant::prominent);
    auto *copy = pill(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"));
    paste->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    copy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(paste, &QAbstractButton::clicked, model, &DetailPaneModel::paste);
    connect(copy, &QAbstractButton::clicked, model, &DetailPaneModel::copy);
    primaryRow->addWidget(paste);
    primaryRow->addWidget(copy);
    stack->addWidget(primary);

    QList<QWidget *> cells;
    for (const auto &action : model->extraActions()) {
        auto *button = pill(action.label, action.symbol);
        button->setEnabled(action.enabled);
        const QString id = action.id;
        // Saving an image needs a dialog with a window to belong to, so it is handled here; the
        // other actions go to the model by their id.
        if (id == QLatin1String("saveImage")) {
            connect(button, &QAbstractButton::clicked, this, [this] {
                const QString target = askImageTarget()(window());
                if (!target.isEmpty())
                    m_model->saveImage(target);
            });
        } else {
            connect(button, &QAbstractButton::clicked, model, [model, id] { model->trigger(id); });
        }
        cells << button;
    }
    if (!cells.isEmpty())
        stack->addWidget(buttonGrid(cells, 150, 8));
    if (const auto &message = model->actionMessage()) {
        auto *line = plainLabel(*message, Theme::captionFont(), Theme::color(0xFCA5A5));
        line->setWordWrap(true);
        stack->addWidget(line);
    }
    if (model->showsShare())
        stack->addWidget(buildShare());

    stack->addSpacing(4);
    auto *bottom = new QWidget;
    auto *bottomRow = row(bottom, 8);
    auto *pin = pill(model->pinTitle(), model->pinSymbol());
    auto *remove = pill(QStringLiteral("Delete"), QStringLiteral("trash"), PillVariant::destructive);
    connect(pin, &QAbstractButton::clicked, model, &DetailPaneModel::togglePin);
    connect(remove, &QAbstractButton::clicked, model, &DetailPaneModel::deleteClip);
    bottomRow->addWidget(pin);
    bottomRow->addStretch(1);
    bottomRow->addWidget(remove);
    stack->addWidget(bottom);
    return widget;
}

// Builds the Share bar with up to three menus: team, one-time and nearby. The calls to share()
// pass role ids first, member ids second and true last for a one-time send; each menu entry sends
// to one receiver.
QWidget *DetailContent::buildShare()
{
    DetailPaneModel *model = m_model.get();
    auto *widget = new QWidget;
    auto *stack = column(widget, 8);
    stack->addWidget(new SectionCaption(QStringLiteral("Share"), QStringLiteral("paperplane")));

    auto *bar = new RoundedBox(-1, Theme::white(0.06), QColor(Qt::transparent));
    auto *barRow = row(bar, 8);
    barRow->setContentsMargins(12, 8, 12, 8);

    // The menus belong to the bar, because a tool button does not own its menu; they are deleted
    // together with the section.
    auto *roleMenu = new QMenu(bar);
    const auto roles = model->roles();
    const auto members = model->members();
    if (roles.isEmpty()) {
        // A disabled entry explains the empty list, so the menu still opens with something in it.
        QAction *none = roleMenu->addAction(model->noRolesText());
        none->setEnabled(false);
    }
    for (const RoleDTO &role : roles) {
        // The lists are local to this call, so each slot keeps its own copy of the id or peer it
        // sends to.
        const int id = int(role.id);
        roleMenu->addAction(role.name, model, [model, id] { model->share({id}, {}, false); });
    }
    if (!members.isEmpty()) {
        roleMenu->addSeparator();
        for (const TeamMemberDTO &member : members) {
            const int id = int(member.userId);
            roleMenu->addAction(QStringLiteral("Send to ") + member.name, model, [model, id] { model->share({}, {id}, false); });
        }
    }
    auto *roleButton = menuButton(QStringLiteral("Share to team"), QStringLiteral("person.2.fill"), roleMenu);
    roleButton->setObjectName(QStringLiteral("ShareToTeam"));
    // The secret rule turns off sharing to the team but not the one-time button, which has its own
    // condition below; the caption under the bar says why.
    roleButton->setEnabled(!model->secretRuleHolds());
    barRow->addWidget(roleButton);
    if (model->showsOneTime()) {
        auto *burnMenu = new QMenu(bar);
        for (const TeamMemberDTO &member : members) {
            const int id = int(member.userId);
            burnMenu->addAction(member.name, model, [model, id] { model->share({}, {id}, true); });
        }
        auto *burn = menuButton(QStringLiteral("One-time send"), QStringLiteral("flame.fill"), burnMenu);
        burn->setObjectName(QStringLiteral("OneTimeSend"));
        barRow->addWidget(burn);
    }
    const auto peers = model->peers();
    if (!peers.isEmpty()) {
        auto *nearbyMenu = new QMenu(bar);
        for (const NearbyPeer &peer : peers)
            nearbyMenu->addAction(DetailPaneModel::peerTitle(peer), model, [model, peer] { model->sendNearby(peer); });
        auto *nearby = menuButton(QStringLiteral("Nearby"), QStringLiteral("dot.radiowaves.left.and.right"), nearbyMenu);
        nearby->setObjectName(QStringLiteral("NearbySend"));
        barRow->addWidget(nearby);
    }
    if (model->isSharing())
        barRow->addWidget(new Spinner(14));
    barRow->addStretch(1);
    stack->addWidget(bar);
    if (model->secretRuleHolds()) {
        auto *caption = plainLabel(QStringLiteral("Secrets can't go to shared boards. Use one-time send instead."),
                                   Theme::smallCaptionFont(), Theme::textTertiary());
        caption->setWordWrap(true);
        stack->addWidget(caption);
    }
    if (const auto &message = model->shareMessage()) {
        // The leading check mark is the only sign of success: a message starting with it is green,
        // any other one is red, so the model's success texts must keep it.
        auto *status = plainLabel(*message, Theme::captionFont(),
                                  message->startsWith(QStringLiteral("✓")) ? Theme::color(0x34D399) : Theme::color(0xFCA5A5));
        status->setWordWrap(true);
        status->setObjectName(QStringLiteral("ShareStatus"));
        stack->addWidget(status);
    }
    return widget;
}

// ---- DetailPane

DetailPane::DetailPane(std::shared_ptr<DetailCommands> commands, HistoryPanelModel &panel, QWidget *parent)
    : QWidget(parent)
    , m_commands(std::move(commands))
    , m_panel(panel)
{
    setFixedWidth(kPaneWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long clip's pane scrolls; the thin bar says so (it takes the room
    // of the content's right margin).
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->verticalScrollBar()->setStyleSheet(Theme::thinScrollBarStyle());
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The content takes the pane's width and as much height as it needs.
    m_scroll->setWidgetResizable(true);
    layout->addWidget(m_scroll);
    // No clip is shown yet, so the scroll area stays hidden and paintEvent() draws the empty state
    // until refresh() finds an item.
    m_scroll->hide();
    refresh();
}

// Brings the pane in line with the panel's selection. There are four cases: no clip, the same
// clip, another clip in existing content, and a clip with no content yet, which creates it.
// Without commands every selection counts as no clip.
void DetailPane::refresh()
{
    const auto item = m_commands ? m_panel.selectedItem() : std::nullopt;
    if (!item) {
        if (!m_content)
            return; // the empty state already
        // takeWidget() gives up the scroll area's ownership, so the content is deleted here, and
        // later, as a click inside it may have led to this.
        m_scroll->takeWidget()->deleteLater();
        m_content = nullptr;
        m_shownID.reset();
        m_scroll->hide();
        update();
        return;
    }
    if (m_content && m_shownID == item->id) {
        // The same clip with new data goes into the existing model, so the content with its fields
        // and scroll position is kept.
        m_content->model().setItem(*item);
        return;
    }
    if (m_content) {
        // A note being typed is saved as the field goes; that change comes
        // back here and may already show the new clip.
        m_content->leaveClip();
        if (m_shownID == item->id)
            return;
    }
    // The closures hold the panel itself and not this pane. The editing state is read from and
    // written to the panel, so it does not belong to one model and the next one sees it too.
    HistoryPanelModel *panel = &m_panel;
    DetailPaneModel::EditingFlag editing{[panel] { return panel->isEditingText(); },
                                         [panel](bool on) { panel->setEditingText(on); }};
    auto model = std::make_unique<DetailPaneModel>(*m_commands, *item, editing,
                                                   [panel](const QUrl &url) { panel->setLightboxURL(url); });
    m_shownID = item->id;
    // Another clip reuses the content's widgets; only its sections are built anew.
    if (m_content) {
        m_content->setModel(std::move(model));
        // Reused content would otherwise open at the scroll position of the clip before.
        m_scroll->verticalScrollBar()->setValue(0);
        return;
    }
    m_content = new DetailContent(std::move(model));
    m_scroll->setWidget(m_content);
    // setWidget() turns on the content's background fill; both fills are switched off so that the
    // tint from paintEvent() shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    m_scroll->show();
    update();
}

void DetailPane::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillInBands(p, event->rect(), Theme::black(0.16));
    // The empty state is drawn only without content, which would otherwise lie over it.
    if (m_content)
        return;
    const QPointF centre = QRectF(rect()).center();
    const QRectF symbolRect(centre.x() - 20, centre.y() - 62, 40, 40);
    QPixmap sparkles = symbols::pixmap(QStringLiteral("sparkles"), Qt::white, 40, devicePixelRatioF());
    {
        // The symbol painted with the accent gradient.
        QPainter mask(&sparkles);
        // SourceIn keeps the gradient only where the white symbol has pixels. The inner block ends
        // this painter before the pixmap is drawn onto the pane below.
        mask.setCompositionMode(QPainter::CompositionMode_SourceIn);
        mask.fillRect(QRectF(0, 0, sparkles.width(), sparkles.height()),
                      Theme::accent(QRectF(0, 0, sparkles.width(), sparkles.height())));
    }
    p.drawPixmap(symbolRect.toRect(), sparkles);
    p.setPen(Theme::textPrimary());
    p.setFont(Theme::font(15, QFont::DemiBold, Theme::Design::rounded));
    p.drawText(QRectF(10, centre.y() - 12, width() - 20, 24), Qt::AlignCenter, QStringLiteral("Select an item"));
    p.setPen(Theme::textSecondary());
    p.setFont(Theme::captionFont());
    p.drawText(QRectF(10, centre.y() + 14, width() - 20, 20), Qt::AlignCenter,
               QStringLiteral("Preview, edit, tag and share it here."));
}

} // namespace mirvane
