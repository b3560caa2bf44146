#pragma once

#include "Models/ClipItem.h"
#include "Models/SmartActions.h"
#include "Services/Nearby/NearbyPeers.h"
#include "Services/Team/APIRecords.h"
#include "Support/OneShotTimer.h"
#include "Support/Timestamp.h"
#include "Views/Shared/ThumbnailCache.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace mirvane {

class HistoryStore;

// What the detail pane asks of the rest of the program: the history store for
// edits of the clip, the controller's commands, the team and nearby state it
// offers as share targets, and the desktop's file manager and default
// handlers. The program hands in the controller; tests a fake.
class DetailCommands {
public:
    virtual ~DetailCommands() = default;

    virtual HistoryStore &store() = 0;
    virtual bool maskSecrets() const = 0;

    virtual void paste(const ClipItem &item) = 0;
    virtual void copy(const ClipItem &item) = 0;
    virtual void pasteText(const QString &text) = 0;
    virtual void copyText(const QString &text) = 0;
    virtual void saveText(const QString &text, const ClipItem &basedOn) = 0;
    virtual void copyPaths(const ClipItem &item) = 0;
    virtual void markUp(const ClipItem &item) = 0;
    virtual void refreshLink(const ClipItem &item) = 0;
    // `done` receives the failure's text for the user, nothing on success.
    virtual void share(const ClipItem &item, const QList<int> &roleIDs, const QList<int> &recipientIDs, bool burn,
                       std::function<void(std::optional<QString>)> done)
        = 0;
    virtual void sendNearby(const ClipItem &item, const NearbyPeer &peer) = 0;

    // The loaded team snapshot, none without a team.
    virtual std::optional<TeamDTO> team() const = 0;
    virtual QList<NearbyPeer> nearbyPeers() const = 0;

    // The default application of a file or address.
    virtual void open(const QUrl &url) = 0;
    // The files selected in the file manager.
    virtual void reveal(const QList<QUrl> &files) = 0;

    // Whether a pinned secret outlives the program (the keyring keeps it).
    virtual bool keepsPinnedSecrets() const { return true; }
};

// The rules of the detail pane for one clip, without pixels: which sections
// show, what each control calls, and the pane's view state (drafts, reveal,
// smart-action result, share status). One model lives exactly as long as the
// pane shows one clip; another clip gets a fresh one. Every change of the
// clip is one call of the store or the commands with the clip's id; the pane
// then hands the model the updated clip (setItem), which keeps the state.
class DetailPaneModel : public QObject {
    Q_OBJECT

public:
    // The panel's inline-editing flag.
    struct EditingFlag {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    DetailPaneModel(DetailCommands &commands, ClipItem item, EditingFlag editing,
                    std::function<void(const QUrl &)> onPreview, std::unique_ptr<OneShotTimer> revealTimer = nullptr,
                    const Clock &clock = SystemClock::instance(), QObject *parent = nullptr);

    const ClipItem &item() const { return m_item; }
    // The store changed the clip: the same content shows the new value.
    void setItem(const ClipItem &item);
    DetailCommands &commands() const { return m_commands; }
    Timestamp now() const { return m_clock.now(); }

    // ---- frame
    enum class Section { header, media, editRow, notesAndTags, smartActions, details, actions };
    QList<Section> sections() const;

    struct Header {
        std::optional<SecretKind> secret; // the amber label in place of the category badge
        ClipCategory category = ClipCategory::text;
        std::optional<LinkKind> linkKind;
        std::optional<SharedInfo> shared;
        QColor sharedTint;
        bool pinned = false;
    };
    Header header() const;

    // ---- media
    enum class Media { secret, editor, image, files, link, color, text };
    Media media() const;
    bool revealSecret() const { return m_revealSecret; }
    // The note under a secret: what guards it, and how long a pinned one lasts.
    QString secretNote() const;
    // Reveals the secret for 15 seconds.
    void reveal();
    static constexpr double kRevealSeconds = 15;
    // What the text view lays out: at most 6000 characters, then a line
    // break and "…"; the editor shows the whole text.
    static QString shownText(const QString &text);
    static constexpr qsizetype kShownCharacters = 6000;
    bool isCode() const;
    std::optional<QUrl> imageURL() const;
    std::optional<QUrl> linkImageURL() const;
    // A tap on the image or on the page snapshot: the lightbox, when there is a file.
    void previewImage();
    void previewLinkImage();
    // "Capturing page preview…" / "Couldn't load this page for a preview."
    std::optional<QString> linkStatusLine() const;
    QString linkTitle() const;
    std::optional<QString> expandedFrom() const;

    // ---- editing
    bool isEditing() const;
    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    void startEditing();
    void cancelEditing();
    bool canSave() const { return !m_draft.isEmpty(); }
    void save();
    // "12 characters"
    QString draftCount() const;
    // "Edited 5 minutes ago"
    std::optional<QString> editedCaption(Timestamp now) const;

    // ---- notes and tags
    const QString &noteDraft() const { return m_noteDraft; }
    void setNoteDraft(const QString &note);
    // Return in the field, or the focus leaving it.
    void saveNote();
    // The one line under the note field when saving it failed.
    const std::optional<QString> &noteMessage() const { return m_noteMessage; }
    const QString &tagDraft() const { return m_tagDraft; }
    void setTagDraft(const QString &draft);
    void addTag();
    void removeTag(const QString &tag);
    void addSuggestion(const QString &tag);
    QStringList suggestions() const;
    // The pieces an entry gives: split at commas and spaces, empty pieces dropped.
    static QStringList tagPieces(const QString &entry);

    // ---- smart actions
    struct ActionResult {
        QString title;
        QString text;
        bool isCode = false; // shown with its lines kept (no wrap, scrolls sideways)
        bool operator==(const ActionResult &) const = default;
    };
    const QList<SmartAction> &smartActions() const;
    QList<SmartAction> shownActions() const;
    // "All 7" / "Less"; none with six actions or fewer.
    std::optional<QString> showAllTitle() const;
    void toggleShowAll();
    void runAction(const QString &id);
    const std::optional<ActionResult> &actionResult() const { return m_actionResult; }
    void pasteResult();
    void copyResult();
    void saveResult();

    // ---- details
    struct InfoRow {
        QString label;
        QString value;
        bool operator==(const InfoRow &) const = default;
    };
    QList<InfoRow> infoRows() const;
    void setImageInfo(std::optional<ImageInfo> info);
    const std::optional<ImageInfo> &imageInfo() const { return m_imageInfo; }
    static int wordCount(const QString &text);

    // ---- actions
    struct ExtraAction {
        QString id;
        QString label;
        QString symbol;
        bool enabled = true;
        bool operator==(const ExtraAction &) const = default;
    };
    QList<ExtraAction> extraActions() const;
    // Runs an extra action other than "save" (the pane asks where first).
    void trigger(const QString &id);
    void paste();
    void copy();
    QString pinTitle() const;
    QString pinSymbol() const;
    void togglePin();
    void deleteClip();
    // The clip's files that exist now.
    QList<QUrl> existingFiles() const;
    // The mail link of a text that is one bare address, percent-encoded;
    // nothing for anything else, so no text adds recipients or headers.
    static std::optional<QUrl> mailtoURL(const QString &text);
    // Copies the stored PNG to target byte for byte, atomically; the failure's
    // text when it fails (shown under the actions), nothing when it worked.
    static std::optional<QString> copyImageFile(const QString &source, const QString &target);
    void saveImage(const QString &target);
    static QString proposedImageName() { return QStringLiteral("Mirvane Image.png"); }
    // The one line under the actions after a failed save.
    const std::optional<QString> &actionMessage() const { return m_actionMessage; }

    // ---- share
    bool showsShare() const;
    // A secret while no team is loaded or the team blocks sharing secrets.
    bool secretRuleHolds() const;
    QList<RoleDTO> roles() const;
    // The line the team menu shows when it has no role to offer: no team is
    // connected (and how to join one), or the team has no roles yet.
    QString noRolesText() const;
    // The team's members without the signed-in one.
    QList<TeamMemberDTO> members() const;
    bool showsOneTime() const;
    QList<NearbyPeer> peers() const;
    static QString peerTitle(const NearbyPeer &peer);
    void share(const QList<int> &roleIDs, const QList<int> &memberIDs, bool burn);
    void sendNearby(const NearbyPeer &peer);
    // True while a team share started here runs; two at once are counted.
    bool isSharing() const { return m_sharesRunning > 0; }
    const std::optional<QString> &shareMessage() const { return m_shareMessage; }

Q_SIGNALS:
    // The words and characters of a long text were counted (infoRows()).
    void textCountsChanged();
    // Any state or the clip changed: redraw.
    void changed();
    // A draft changed by typing: the counts and suggestions follow, the
    // sections stay as they are.
    void draftsChanged();

private:
    void noteStorageFailed(const QString &reason);
    // Tells the panel whether the clip is being edited and redraws.
    void setEditing(bool editing);

    DetailCommands &m_commands;
    ClipItem m_item;
    EditingFlag m_editing;
    std::function<void(const QUrl &)> m_onPreview;
    std::unique_ptr<OneShotTimer> m_revealTimer;
    const Clock &m_clock;

    std::optional<ImageInfo> m_imageInfo;
    QString m_draft;
    QString m_noteDraft;
    QString m_tagDraft;
    bool m_revealSecret = false;
    std::optional<ActionResult> m_actionResult;
    bool m_showAllActions = false;
    std::optional<QString> m_shareMessage;
    int m_sharesRunning = 0;
    std::optional<QString> m_noteMessage;
    std::optional<QString> m_actionMessage;
    bool m_noteSaved = false;
    bool m_editingShown = false;
    mutable std::optional<QList<SmartAction>> m_actions;
    // The text's words and characters, counted once per text: both read all of it.
    // A long text is counted on a worker thread; the rows say "…" until then.
    mutable std::optional<std::pair<int, int>> m_textCounts;
    mutable bool m_counting = false;
    // Tells a count that arrives late from one of a text shown since.
    int m_textGeneration = 0;
};

} // namespace mirvane
