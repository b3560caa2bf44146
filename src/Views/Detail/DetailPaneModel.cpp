/*
 * Turns one clip and the program's live state into what the detail pane shows, and turns the
 * pane's clicks back into store edits and commands. The read methods work from the held clip, the
 * drafts and a few flags, and ask the store and the team afresh on each call. Edits go out by the
 * clip's id and don't touch the held clip: the new value comes back through setItem(), which drops
 * the caches that no longer fit. State changes end in a signal, so the state has to be complete
 * before the emit. Smart actions and text counts are worked out on first demand inside const
 * methods, long counts on a worker thread.
 */
#include "Views/Detail/DetailPaneModel.h"

#include "Models/ColorTools.h"
#include "Services/History/HistoryStore.h"
#include "Support/Graphemes.h"
#include "Support/LocaleDates.h"
#include "Support/RelativeDate.h"
#include "Support/Text.h"
#include "Views/Panel/ClipPreview.h"
#include "Views/Shared/FileInfo.h"
#include "Views/Shared/Theme.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace mirvane {

// A null revealTimer gets a real Qt timer, so only callers that want to control the time pass one.
// The commands and the clock are kept by reference and must outlive the model.
DetailPaneModel::DetailPaneModel(DetailCommands &commands, ClipItem item, EditingFlag editing,
                                 std::function<void(const QUrl &)> onPreview,
                                 std::unique_ptr<OneShotTimer> revealTimer, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
    , m_item(std::move(item))
    , m_editing(std::move(editing))
    , m_onPreview(std::move(onPreview))
    , m_revealTimer(revealTimer ? std::move(revealTimer) : std::make_unique<QtOneShotTimer>())
    , m_clock(clock)
{
    // Coming on screen: the drafts start from the clip.
    m_draft = m_item.text.value_or(QString());
    m_noteDraft = m_item.note.value_or(QString());
    // Remembers the editing state last announced, for setItem() to compare with.
    m_editingShown = isEditing();
    // The callback may hold a bare this because the model owns the timer and both go together.
    m_revealTimer->onTimeout = [this] {
        m_revealSecret = false;
        Q_EMIT changed();
    };
    connect(&m_commands.store(), &HistoryStore::storageFailed, this, &DetailPaneModel::noteStorageFailed);
}

// Takes the clip's new value while the view state stays: drafts, a revealed secret and an action's
// result all survive, so a store update in the middle of typing doesn't wipe the unsaved text.
void DetailPaneModel::setItem(const ClipItem &item)
{
    // The panel also ends editing from outside (Esc): that redraws as well.
    const bool editing = isEditing();
    // Both have to match to skip the redraw. An equal clip with a changed editing flag still needs
    // one, since media() depends on the flag.
    if (item == m_item && editing == m_editingShown)
        return;
    m_editingShown = editing;
    if (item != m_item) {
        if (item.text != m_item.text) {
            // Only a new text makes the counts stale; a new pin or tag keeps them. Raising the
            // generation disowns a count still running, and clearing m_counting lets infoRows()
            // start one for the new text. This has to come before m_item is overwritten, or the
            // old text is gone and can't be compared.
            m_textCounts.reset();
            m_counting = false;
            ++m_textGeneration;
        }
        m_item = item;
        // Smart actions are derived from the whole clip, so any difference drops them;
        // smartActions() builds them again when asked.
        m_actions.reset();
    }
    Q_EMIT changed();
}

// ---- frame

QList<DetailPaneModel::Section> DetailPaneModel::sections() const
{
    QList<Section> list{Section::header, Section::media};
    // Asks only for the reveal, not for maskSecrets(): a secret's edit row and smart actions wait
    // for reveal() even where media() shows the clip unmasked.
    const bool unlocked = !m_item.isSecret() || m_revealSecret;
    if (m_item.kind == ClipItem::Kind::text && unlocked)
        list << Section::editRow;
    list << Section::notesAndTags;
    if (unlocked && !smartActions().isEmpty())
        list << Section::smartActions;
    list << Section::details << Section::actions;
    return list;
}

DetailPaneModel::Header DetailPaneModel::header() const
{
    Header header;
    header.secret = m_item.secretKind;
    header.category = m_item.effectiveCategory();
    header.linkKind = m_item.linkKind();
    header.shared = m_item.shared;
    header.pinned = m_item.isPinned;
    header.sharedTint = Theme::accentStart();
    // The accent tint stays when the clip is shared without roles or no team is loaded, as role
    // colors can only be looked up in the team's list.
    if (m_item.shared && !m_item.shared->roleIDs.isEmpty()) {
        if (const auto team = m_commands.team())
            header.sharedTint = sharedBadgeColor(*m_item.shared, team->roles);
    }
    return header;
}

// ---- media

DetailPaneModel::Media DetailPaneModel::media() const
{
    // The order of the checks is the rule. A masked secret wins over the editor, so when the
    // reveal runs out during editing the pane goes back to the secret view; the editor in turn
    // wins over the clip's own kind.
    if (m_item.isSecret() && m_commands.maskSecrets() && !m_revealSecret)
        return Media::secret;
    if (isEditing())
        return Media::editor;
    switch (m_item.kind) {
    case ClipItem::Kind::image:
        return Media::image;
    case ClipItem::Kind::file:
        return Media::files;
    case ClipItem::Kind::text:
        break;
    }
    const ClipCategory category = m_item.effectiveCategory();
    // The category alone isn't enough: a link without a usable URL or a color that doesn't parse
    // falls through to plain text.
    if (category == ClipCategory::link && m_item.linkURL())
        return Media::link;
    if (category == ClipCategory::color && colortools::parse(m_item.text.value_or(QString())))
        return Media::color;
    return Media::text;
}

QString DetailPaneModel::secretNote() const
{
    const QString note = QStringLiteral("Secret guard hides this clip in previews. It is never shared to boards "
                                        "and is deleted automatically unless you pin it.");
    if (m_commands.keepsPinnedSecrets())
        return note;
    return note + QStringLiteral(" With no keyring available, a pinned secret lasts until Mirvane quits.");
}

void DetailPaneModel::reveal()
{
    // The flag goes back to false in the timer callback set up by the constructor.
    m_revealSecret = true;
    m_revealTimer->start(kRevealSeconds);
    Q_EMIT changed();
}

QString DetailPaneModel::shownText(const QString &text)
{
    // Length is measured in graphemes, not UTF-16 units, so the cut can't split an emoji or a
    // letter from its accent. A text of exactly 6000 is returned unchanged; one of 6001 loses its
    // last character and gets the extra line.
    if (graphemes::atMost(text, kShownCharacters))
        return text;
    return graphemes::prefix(text, kShownCharacters) + QStringLiteral("\n…");
}

bool DetailPaneModel::isCode() const
{
    return m_item.effectiveCategory() == ClipCategory::code;
}

std::optional<QUrl> DetailPaneModel::imageURL() const
{
    return m_commands.store().imageURL(m_item);
}

std::optional<QUrl> DetailPaneModel::linkImageURL() const
{
    return m_commands.store().linkImageURL(m_item);
}

void DetailPaneModel::previewImage()
{
    // The callback is tested too, because calling an empty std::function throws.
    if (const auto url = imageURL(); url && m_onPreview)
        m_onPreview(*url);
}

void DetailPaneModel::previewLinkImage()
{
    if (const auto url = linkImageURL(); url && m_onPreview)
        m_onPreview(*url);
}

std::optional<QString> DetailPaneModel::linkStatusLine() const
{
    if (m_item.linkStatus == LinkStatus::pending)
        return QStringLiteral("Capturing page preview…");
    if (m_item.linkStatus == LinkStatus::failed)
        return QStringLiteral("Couldn't load this page for a preview.");
    return std::nullopt;
}

QString DetailPaneModel::linkTitle() const
{
    // An empty title counts as none; the domain comes next, and the word "Link" last.
    if (m_item.linkTitle && !m_item.linkTitle->isEmpty())
        return *m_item.linkTitle;
    return m_item.linkDomain().value_or(QStringLiteral("Link"));
}

std::optional<QString> DetailPaneModel::expandedFrom() const
{
    if (!m_item.resolvedURL || !m_item.text)
        return std::nullopt;
    return QStringLiteral("Expanded from ") + *m_item.text;
}

// ---- editing

bool DetailPaneModel::isEditing() const
{
    // Without a getter the clip reads as not being edited.
    return m_editing.get && m_editing.get();
}

void DetailPaneModel::setDraft(const QString &draft)
{
    // A field that writes back the value it was just given ends here, which keeps the signal from
    // going round in a loop.
    if (draft == m_draft)
        return;
    m_draft = draft;
    Q_EMIT draftsChanged();
}

void DetailPaneModel::setEditing(bool editing)
{
    if (m_editing.set)
        m_editing.set(editing);
    // Read back from the panel instead of taken from the argument, because the panel owns the
    // flag. Recording it here also keeps the next setItem() from taking this same switch for an
    // outside change.
    m_editingShown = isEditing();
    Q_EMIT changed();
}

void DetailPaneModel::startEditing()
{
    if (m_item.kind != ClipItem::Kind::text)
        return;
    // The clip's text may have changed since the draft was last filled, so editing starts from the
    // current one. The draft is set first because setEditing() triggers the redraw.
    m_draft = m_item.text.value_or(QString());
    setEditing(true);
}

void DetailPaneModel::cancelEditing()
{
    m_draft = m_item.text.value_or(QString());
    setEditing(false);
}

void DetailPaneModel::save()
{
    // An empty draft is refused: the stored text stays and the editor remains open.
    if (!canSave())
        return;
    m_commands.store().updateText(m_item.id, m_draft);
    setEditing(false);
}

QString DetailPaneModel::draftCount() const
{
    return text::counted(graphemes::count(m_draft), QStringLiteral("character"), QStringLiteral("characters"));
}

std::optional<QString> DetailPaneModel::editedCaption(Timestamp now) const
{
    if (!m_item.editedAt)
        return std::nullopt;
    // The relative text carries its own direction ("5 minutes ago"); a
    // future edit time (a clock set back) reads as now.
    return QStringLiteral("Edited ") + relativeDateText(std::min(*m_item.editedAt, now), now);
}

// ---- notes and tags

void DetailPaneModel::setNoteDraft(const QString &note)
{
    if (note == m_noteDraft)
        return;
    m_noteDraft = note;
    Q_EMIT draftsChanged();
}

void DetailPaneModel::saveNote()
{
    HistoryStore &store = m_commands.store();
    store.setNote(m_item.id, m_noteDraft);
    // From here on noteStorageFailed() reports a failed write under the note field; before the
    // first save it stays silent.
    m_noteSaved = true;
    // The store writes later; a write that already fails will fail again.
    m_noteMessage.reset();
    if (const auto &failure = store.writeFailure())
        m_noteMessage = QStringLiteral("The note couldn't be saved: ") + *failure;
    Q_EMIT changed();
}

void DetailPaneModel::noteStorageFailed(const QString &reason)
{
    if (!m_noteSaved)
        return;
    m_noteMessage = QStringLiteral("The note couldn't be saved: ") + reason;
    Q_EMIT changed();
}

void DetailPaneModel::setTagDraft(const QString &draft)
{
    if (draft == m_tagDraft)
        return;
    m_tagDraft = draft;
    Q_EMIT draftsChanged();
}

QStringList DetailPaneModel::tagPieces(const QString &entry)
{
    // Only commas and spaces separate, and a run of them counts as one: ", red,  blue" gives "red"
    // and "blue". A tab or line break stays inside its piece.
    static const QRegularExpression separators(QStringLiteral("[, ]+"));
    return entry.split(separators, Qt::SkipEmptyParts);
}

void DetailPaneModel::addTag()
{
    // Each piece is its own store call. The pieces are split off before the draft is cleared, and
    // an empty draft adds nothing.
    for (const QString &piece : tagPieces(m_tagDraft))
        m_commands.store().addTag(m_item.id, piece);
    m_tagDraft.clear();
    Q_EMIT changed();
}

void DetailPaneModel::removeTag(const QString &tag)
{
    m_commands.store().removeTag(m_item.id, tag);
}

void DetailPaneModel::addSuggestion(const QString &tag)
{
    m_commands.store().addTag(m_item.id, tag);
}

QStringList DetailPaneModel::suggestions() const
{
    const QStringList carried = m_item.tagList();
    // An empty draft gives an empty prefix, which every tag starts with, so the first three tags
    // the clip lacks are offered. With tags a, b, c, d, e in the store and a on the clip, that is
    // b, c, d. The draft is normalized to compare in the form the store uses.
    const QString prefix = m_tagDraft.isEmpty() ? QString() : HistoryStore::normalizedTag(m_tagDraft);
    QStringList result;
    for (const QString &tag : m_commands.store().allTags()) {
        if (carried.contains(tag) || !tag.startsWith(prefix))
            continue;
        result << tag;
        if (result.size() == 3)
            break;
    }
    return result;
}

// ---- smart actions

const QList<SmartAction> &DetailPaneModel::smartActions() const
{
    // Filled on the first call and kept until setItem() brings a different clip. The returned
    // reference points into this cache, so don't hold it across a setItem().
    if (!m_actions)
        m_actions = SmartActions::available(m_item);
    return *m_actions;
}

QList<SmartAction> DetailPaneModel::shownActions() const
{
    const QList<SmartAction> &all = smartActions();
    // With six or fewer, mid() returns the whole list.
    return m_showAllActions ? all : all.mid(0, 6);
}

std::optional<QString> DetailPaneModel::showAllTitle() const
{
    const qsizetype count = smartActions().size();
    // Goes with the six in shownActions(), so change both together: six actions need no button,
    // seven give "All 7".
    if (count < 7)
        return std::nullopt;
    return m_showAllActions ? QStringLiteral("Less") : QStringLiteral("All ") + QString::number(count);
}

void DetailPaneModel::toggleShowAll()
{
    m_showAllActions = !m_showAllActions;
    Q_EMIT changed();
}

void DetailPaneModel::runAction(const QString &id)
{
    for (const SmartAction &action : smartActions()) {
        if (action.id != id)
            continue;
        const auto result = action.transform ? action.transform(m_item.text.value_or(QString())) : std::nullopt;
        // An action without a transform, or one that finds nothing to give, leaves the earlier
        // result on show.
        if (!result)
            return;
        m_actionResult = ActionResult{action.title, *result, action.isCode};
        Q_EMIT changed();
        // The loop must not go on after the emit: a listener may call setItem(), which destroys
        // the list being walked.
        return;
    }
}

void DetailPaneModel::pasteResult()
{
    if (m_actionResult)
        m_commands.pasteText(m_actionResult->text);
}

void DetailPaneModel::copyResult()
{
    if (m_actionResult)
        m_commands.copyText(m_actionResult->text);
}

void DetailPaneModel::saveResult()
{
    if (!m_actionResult)
        return;
    // Copied out first, because the reset destroys the result that holds it.
    const QString text = m_actionResult->text;
    m_actionResult.reset();
    m_commands.saveText(text, m_item);
    Q_EMIT changed();
}

// ---- details

namespace {
// Longer texts are counted on a worker thread.
constexpr qsizetype kCountedInline = 20'000;
} // namespace

// Counts each step from space to non-space, so runs of spaces and spaces at the ends add nothing:
// " one  two " gives 2. Punctuation standing alone between spaces counts as a word.
int DetailPaneModel::wordCount(const QString &text)
{
    int words = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        // Joins a surrogate pair into one code point and steps over its second half, so that
        // isSpace() sees the real character. An unpaired half is tested as it is.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
        const bool space = QChar::isSpace(c);
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

QList<DetailPaneModel::InfoRow> DetailPaneModel::infoRows() const
{
    QList<InfoRow> rows;
    // These rows appear only after setImageInfo() has delivered the measurements.
    if (m_item.kind == ClipItem::Kind::image && m_imageInfo) {
        rows << InfoRow{QStringLiteral("Dimensions"), QStringLiteral("%1 × %2 px").arg(m_imageInfo->width).arg(m_imageInfo->height)};
        rows << InfoRow{QStringLiteral("File size"), m_imageInfo->formattedBytes()};
    }
    const ClipCategory category = m_item.effectiveCategory();
    if (m_item.kind == ClipItem::Kind::text && !m_item.isSecret() && category != ClipCategory::link
        && category != ClipCategory::color) {
        const QString text = m_item.text.value_or(QString());
        const auto countOf
            = [](const QString &text) { return std::pair(wordCount(text), int(graphemes::count(text))); };
        // The limit is in UTF-16 units, which size() gives without reading the text: 20,000 are
        // counted here at once, 20,001 go to the worker.
        if (!m_textCounts && text.size() <= kCountedInline) {
            m_textCounts = countOf(text);
        } else if (!m_textCounts && !m_counting) {
            // Reading a long text costs milliseconds: not while the clip comes on screen.
            m_counting = true;
            // The cast is needed because the continuation emits a signal from a const method; the
            // fields it writes are mutable.
            QPointer<DetailPaneModel> self(const_cast<DetailPaneModel *>(this));
            const int generation = m_textGeneration;
            // The worker gets its own copy of the text and never touches the model, so the clip
            // can change or the model can go while it counts.
            auto future = QtConcurrent::run([text, countOf] { return countOf(text); });
            // Passing the model as context runs the continuation on the model's thread, so these
            // fields need no lock.
            future.then(self, [self, generation](std::pair<int, int> counts) {
                // A count started at generation 0 and arriving at generation 1 belongs to an
                // earlier text. It must leave m_counting alone as well, since that flag may by now
                // stand for a newer count.
                if (!self || self->m_textGeneration != generation)
                    return;
                self->m_textCounts = counts;
                self->m_counting = false;
                Q_EMIT self->textCountsChanged();
            });
        }
        const auto shown
            = [this](int count) { return m_textCounts ? QString::number(count) : QStringLiteral("…"); };
        rows << InfoRow { QStringLiteral("Words"), shown(m_textCounts ? m_textCounts->first : 0) };
        rows << InfoRow { QStringLiteral("Characters"), shown(m_textCounts ? m_textCounts->second : 0) };
    }
    const auto domain = m_item.sourceDomain();
    // The domain is preferred, then the app, then "Unknown". The app gets its own row only when
    // the domain has taken this one, so it isn't shown twice.
    rows << InfoRow{QStringLiteral("From"), domain.value_or(m_item.sourceApp.value_or(QStringLiteral("Unknown")))};
    if (domain && m_item.sourceApp)
        rows << InfoRow{QStringLiteral("App"), *m_item.sourceApp};
    const auto context = localedates::Context::current();
    rows << InfoRow{QStringLiteral("Copied"), localedates::format(m_item.createdAt, localedates::Style::medium,
                                                                  localedates::Style::shortStyle, context)};
    if (m_item.expiresAt && !m_item.isPinned) {
        rows << InfoRow{QStringLiteral("Expires"), localedates::format(*m_item.expiresAt, localedates::Style::none,
                                                                       localedates::Style::shortStyle, context)};
    }
    return rows;
}

void DetailPaneModel::setImageInfo(std::optional<ImageInfo> info)
{
    m_imageInfo = std::move(info);
    Q_EMIT changed();
}

// ---- actions

QList<QUrl> DetailPaneModel::existingFiles() const
{
    // Looks at the disk on every call, so the answer can differ between drawing the actions and
    // running one.
    QList<QUrl> files;
    for (const QUrl &url : m_item.fileURLs()) {
        if (FileInfo::exists(url.toLocalFile()))
            files << url;
    }
    return files;
}

QList<DetailPaneModel::ExtraAction> DetailPaneModel::extraActions() const
{
    QList<ExtraAction> list;
    if (m_item.kind == ClipItem::Kind::file) {
        // With no file left, showing and opening are greyed out, while the path can still be
        // copied.
        const bool any = !existingFiles().isEmpty();
        list << ExtraAction{QStringLiteral("revealFiles"), QStringLiteral("Show in File Manager"), QStringLiteral("folder"), any};
        list << ExtraAction{QStringLiteral("openFiles"), QStringLiteral("Open"), QStringLiteral("arrow.up.forward.app"), any};
        list << ExtraAction{QStringLiteral("copyPath"), QStringLiteral("Copy Path"), QStringLiteral("doc.text")};
    }
    if (m_item.kind == ClipItem::Kind::image || m_item.linkImageFileName)
        list << ExtraAction{QStringLiteral("markUp"), QStringLiteral("Mark Up"), QStringLiteral("pencil.tip.crop.circle")};
    if (m_item.kind == ClipItem::Kind::image && imageURL()) {
        list << ExtraAction{QStringLiteral("saveImage"), QStringLiteral("Save Image…"), QStringLiteral("square.and.arrow.down")};
        list << ExtraAction{QStringLiteral("openImage"), QStringLiteral("Open in Image Viewer"), QStringLiteral("eye")};
        list << ExtraAction{QStringLiteral("revealImage"), QStringLiteral("Show in File Manager"), QStringLiteral("folder")};
    }
    if (m_item.linkURL()) {
        list << ExtraAction{QStringLiteral("openLink"), QStringLiteral("Open Link"), QStringLiteral("safari")};
        list << ExtraAction{QStringLiteral("refreshLink"), QStringLiteral("Refresh Preview"), QStringLiteral("arrow.clockwise")};
    }
    if (m_item.effectiveCategory() == ClipCategory::email && m_item.text && mailtoURL(*m_item.text))
        list << ExtraAction{QStringLiteral("mail"), QStringLiteral("Compose Email"), QStringLiteral("envelope")};
    return list;
}

void DetailPaneModel::trigger(const QString &id)
{
    // The list is built anew, so an action that was enabled when drawn but has lost its files
    // since is stopped here. "saveImage" has no branch below, because it needs a target: the pane
    // calls saveImage() with one.
    for (const ExtraAction &action : extraActions()) {
        if (action.id == id && !action.enabled)
            return;
    }
    if (id == QLatin1String("revealFiles")) {
        if (const auto files = existingFiles(); !files.isEmpty())
            m_commands.reveal(files);
    } else if (id == QLatin1String("openFiles")) {
        for (const QUrl &file : existingFiles())
            m_commands.open(file);
    } else if (id == QLatin1String("copyPath")) {
        m_commands.copyPaths(m_item);
    } else if (id == QLatin1String("markUp")) {
        m_commands.markUp(m_item);
    } else if (id == QLatin1String("openImage")) {
        if (const auto url = imageURL())
            m_commands.open(*url);
    } else if (id == QLatin1String("revealImage")) {
        if (const auto url = imageURL())
            m_commands.reveal({*url});
    } else if (id == QLatin1String("openLink")) {
        if (const auto url = m_item.linkURL())
            m_commands.open(*url);
    } else if (id == QLatin1String("refreshLink")) {
        m_commands.refreshLink(m_item);
    } else if (id == QLatin1String("mail")) {
        if (const auto url = mailtoURL(m_item.text.value_or(QString())))
            m_commands.open(*url);
    }
}

void DetailPaneModel::paste()
{
    m_commands.paste(m_item);
}

void DetailPaneModel::copy()
{
    m_commands.copy(m_item);
}

QString DetailPaneModel::pinTitle() const
{
    return m_item.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin");
}

QString DetailPaneModel::pinSymbol() const
{
    return m_item.isPinned ? QStringLiteral("pin.slash") : QStringLiteral("pin");
}

void DetailPaneModel::togglePin()
{
    // The pin title and symbol follow only when the updated clip arrives through setItem().
    m_commands.store().togglePin(m_item.id);
}

void DetailPaneModel::deleteClip()
{
    m_commands.store().deleteItem(m_item.id);
}

std::optional<QUrl> DetailPaneModel::mailtoURL(const QString &text)
{
    // One address and nothing else: no spaces, no list separators, no
    // display-name or comment brackets, exactly one "@" with a dotless-safe
    // domain. Whatever else the local part holds ("?", "&", "%") is
    // percent-encoded, so it cannot start a header or a second recipient.
    const QString address = text::trimmedWhitespaceAndNewlines(text);
    // Each domain label starts and ends with a letter or digit, with hyphens only in between. The
    // dotted part may be absent, so a bare host name passes. The Unicode option belongs to the
    // letter and digit classes, which also admit non-Latin names.
    static const QRegularExpression bare(
        QStringLiteral("^([^\\s@,;:<>()\\[\\]\"\\\\]+)@([\\p{L}\\p{N}](?:[\\p{L}\\p{N}-]*[\\p{L}\\p{N}])?"
                       "(?:\\.[\\p{L}\\p{N}](?:[\\p{L}\\p{N}-]*[\\p{L}\\p{N}])?)*)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    const auto match = bare.match(address);
    if (!match.hasMatch())
        return std::nullopt;
    // The listed characters stay readable and other reserved ones are encoded: a local part "a?b"
    // becomes "a%3Fb", so the question mark can't open the header part of the link.
    const QByteArray local = QUrl::toPercentEncoding(match.captured(1), "!$'*+-._~");
    const QByteArray domain = QUrl::toPercentEncoding(match.captured(2), "-.");
    QUrl url = QUrl::fromEncoded("mailto:" + local + "@" + domain, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> DetailPaneModel::copyImageFile(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("The image couldn't be read: ") + in.errorString();
    const QByteArray bytes = in.readAll();
    // readAll() can't report an error itself and just returns what it got, so without this check a
    // truncated image would be saved as a good one.
    if (in.error() != QFileDevice::NoError)
        return QStringLiteral("The image couldn't be read: ") + in.errorString();
    // QSaveFile writes to a temporary file and replaces the target only in commit(). Each failing
    // return before that leaves an existing target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("The image couldn't be saved: ") + out.errorString();
    // A short write stops before commit(), so incomplete data never replaces the target.
    if (out.write(bytes) != bytes.size() || !out.commit())
        return QStringLiteral("The image couldn't be saved: ") + out.errorString();
    return std::nullopt;
}

void DetailPaneModel::saveImage(const QString &target)
{
    const auto url = imageURL();
    if (!url || target.isEmpty())
        return;
    // Success returns nothing, which also clears the message of an earlier failure.
    m_actionMessage = copyImageFile(url->toLocalFile(), target);
    Q_EMIT changed();
}

// ---- share

bool DetailPaneModel::showsShare() const
{
    return m_item.kind != ClipItem::Kind::file;
}

bool DetailPaneModel::secretRuleHolds() const
{
    if (!m_item.isSecret())
        return false;
    const auto team = m_commands.team();
    // Without a team there is no policy to allow it, so the rule holds.
    return !team || team->policy.secretGuard.blockShare;
}

QList<RoleDTO> DetailPaneModel::roles() const
{
    const auto team = m_commands.team();
    return team ? team->roles : QList<RoleDTO>();
}

QString DetailPaneModel::noRolesText() const
{
    // Doesn't check whether roles exist; it is meant for when roles() came back empty.
    if (!m_commands.team())
        return QStringLiteral("Not connected to a team. To join one, open Settings, Sharing.");
    return QStringLiteral("No roles yet. Create roles in your Mirvane account.");
}

QList<TeamMemberDTO> DetailPaneModel::members() const
{
    QList<TeamMemberDTO> list;
    if (const auto team = m_commands.team()) {
        for (const TeamMemberDTO &member : team->members) {
            if (member.userId != team->me.userId)
                list << member;
        }
    }
    return list;
}

bool DetailPaneModel::showsOneTime() const
{
    const auto team = m_commands.team();
    // Needs someone other than the signed-in member to send to, as well as the team's permission.
    return team && team->policy.allowBurn && !members().isEmpty();
}

QList<NearbyPeer> DetailPaneModel::peers() const
{
    return m_commands.nearbyPeers();
}

QString DetailPaneModel::peerTitle(const NearbyPeer &peer)
{
    return peer.isPaired ? peer.name : peer.name + QStringLiteral(" (pair first)");
}

void DetailPaneModel::share(const QList<int> &roleIDs, const QList<int> &memberIDs, bool burn)
{
    // A counter instead of a flag, because shares can overlap: with two running, the first to
    // finish brings it from 2 to 1 and isSharing() stays true.
    ++m_sharesRunning;
    m_shareMessage.reset();
    Q_EMIT changed();
    // The answer may come after the pane has moved to another clip and this model is gone; the
    // guarded pointer then reads null. The callback writes plain fields, so it has to run on the
    // model's thread.
    QPointer<DetailPaneModel> self(this);
    m_commands.share(m_item, roleIDs, memberIDs, burn, [self, burn](std::optional<QString> error) {
        if (!self)
            return;
        // The floor keeps the counter from going negative should the callback run more than once,
        // which would hide a later share. With overlapping shares, the last to finish sets the
        // message.
        self->m_sharesRunning = std::max(0, self->m_sharesRunning - 1);
        if (error)
            self->m_shareMessage = *error;
        else
            self->m_shareMessage = burn ? QStringLiteral("✓ Sent. It disappears after one paste.")
                                        : QStringLiteral("✓ Shared, end-to-end encrypted.");
        Q_EMIT self->changed();
    });
}

void DetailPaneModel::sendNearby(const NearbyPeer &peer)
{
    // Unlike share(), this passes no callback, so the outcome doesn't reach shareMessage() or
    // isSharing().
    m_commands.sendNearby(m_item, peer);
}

} // namespace mirvane
