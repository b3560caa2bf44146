// The controller's clip commands: new clips from the monitor, text and links the
// user adds, link previews, and images marked up.

#include "App/AppController.h"

#include "Models/LinkCleaner.h"
#include "Models/LinkTools.h"
#include "Models/SecretDetector.h"
#include "Services/AppState/AppSettings.h"
#include "Services/AppState/Notifier.h"
#include "Services/Capture/LinkPreviewService.h"
#include "Services/Capture/ShortLinkExpander.h"
#include "Services/History/HistoryStore.h"
#include "Views/Markup/MarkupWindowController.h"

#include <QImage>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace mirvane {

// Turns the user's texts, links and marked-up images into history entries, and decides which clips
// get a link preview. saveText passes its new clip to handleNewItem, which may first expand a
// short link and then goes on to capturePreview, while addLinkManually and refreshLink enqueue a
// preview directly. Both ways of marking up end in saveMarkup. The masking and expiry rules for
// secrets combine the team policy with the user's settings. Callbacks hold the controller through
// a QPointer, since it may be gone when they run.
std::optional<ClipItem> AppController::saveText(const QString &text, const std::optional<ClipItem> &basedOn)
{
    // A saved text goes through the secret guard like a copy: a result made
    // from a secret keeps the secret's kind, any other text is checked, and
    // a secret gets a fresh expiry; it is never stored in the clear.
    std::optional<SecretKind> secretKind = basedOn ? basedOn->secretKind : std::nullopt;
    // A kind inherited from basedOn stands even with the guard switched off; detection runs only
    // when none was inherited.
    if (!secretKind && m_settings->secretGuardEnabled())
        secretKind = secretdetector::detect(text, std::nullopt);
    std::optional<Timestamp> expiresAt;
    if (secretKind) {
        // Minutes become seconds: 10 minutes give now + 600. When neither the policy nor the
        // setting has a guard on, an inherited secret is stored without an expiry.
        if (const auto minutes = secretExpiryMinutes())
            expiresAt = m_clock.now() + double(*minutes) * 60.0;
    }
    const auto added = m_store->addText(text, ownSource(QStringLiteral("Mirvane")), std::nullopt, secretKind, expiresAt);
    if (!added)
        return std::nullopt;
    if (basedOn) {
        if (basedOn->note)
            m_store->setNote(added->id, *basedOn->note);
        for (const QString &tag : basedOn->tagList())
            m_store->addTag(added->id, tag);
    }
    handleNewItem(*added);
    return added;
}

void AppController::addLinkManually(const QString &text)
{
    const auto url = linktools::webURL(text);
    if (!url)
        return;
    // The encoded form is both what gets stored and what the search below compares, so the two
    // must stay the same string.
    const QString absolute = url->toString(QUrl::FullyEncoded);
    if (const auto added = m_store->addText(absolute, ownSource(QStringLiteral("Mirvane")))) {
        m_linkPreviews->enqueue(*added);
        return;
    }
    // Nothing was added, so the address may already be in the history. A clip with exactly this
    // text is enqueued again only while it has no preview image; an empty file name counts as
    // none.
    const auto &items = m_store->items();
    const auto existing = std::find_if(items.cbegin(), items.cend(),
                                       [&](const ClipItem &c) { return c.text == absolute; });
    if (existing != items.cend() && existing->linkImageFileName.value_or(QString()).isEmpty())
        m_linkPreviews->enqueue(*existing);
}

void AppController::refreshLink(const ClipItem &item)
{
    m_linkPreviews->enqueue(item);
}

// Expects a clip that is already in the store. A short link takes the asynchronous way and its
// preview waits for the expansion; any other link reaches capturePreview within this call.
void AppController::handleNewItem(const ClipItem &item)
{
    // A secret's address never leaves the machine: no expansion, no preview.
    if (item.secretKind)
        return;
    const auto url = item.linkURL();
    if (!url)
        return;
    if (m_settings->expandShortLinks() && linkcleaner::isShortLink(*url)) {
        QPointer<AppController> self(this);
        // Only the id is kept, because the clip may change or be deleted while the expansion runs.
        const QUuid id = item.id;
        m_expander->expand(*url, [self, id](std::optional<QUrl> expanded) {
            if (!self)
                return;
            if (expanded)
                self->m_store->setResolvedURL(id, expanded->toString(QUrl::FullyEncoded));
            // Read again so that the preview works on the clip as it now stands, with the resolved
            // address if one came. A failed expansion still gets here; a deleted clip stops here.
            if (const auto current = self->m_store->item(id))
                self->capturePreview(*current);
        });
        return;
    }
    capturePreview(item);
}

void AppController::capturePreview(const ClipItem &item)
{
    // The secret test is repeated because, after an expansion, this is a newer reading of the clip
    // than the one handleNewItem tested.
    if (!m_settings->captureLinkPreviews() || item.secretKind)
        return;
    const auto url = item.linkURL();
    if (!url || !linktools::isPublicHost(url->host()))
        return;
    m_linkPreviews->enqueue(item);
}

void AppController::markUp(const ClipItem &item)
{
    // For a clip that is not an image, the picture to mark up is its link's preview image.
    const auto file = item.kind == ClipItem::Kind::image ? m_store->imageURL(item) : m_store->linkImageURL(item);
    if (!file)
        return;
    const QImage image(file->toLocalFile());
    if (image.isNull())
        return;
    const QString title = item.note.value_or(item.linkTitle.value_or(QStringLiteral("Mark Up")));
    QPointer<AppController> self(this);
    const std::optional<QString> clipNote = item.note;
    const QStringList tags = item.tagList();
    // A note from the mark-up window replaces the clip's own, even when it is an empty string; the
    // old note is kept only when none is given.
    m_markup->open(image, title, [self, clipNote, tags](const QByteArray &png, const std::optional<QString> &note) {
        if (self)
            self->saveMarkup(png, note ? note : clipNote, tags);
    });
}

void AppController::captureAndMarkUp()
{
    // The panel leaves the screen before it is frozen.
    hidePanel();
    QPointer<AppController> self(this);
    m_markup->captureAndOpen([self](const QByteArray &png, const std::optional<QString> &note) {
        if (self)
            self->saveMarkup(png, note, {});
    });
}

void AppController::saveMarkup(const QByteArray &png, const std::optional<QString> &note, const QStringList &baseTags)
{
    QStringList tags = baseTags;
    tags.append(QStringLiteral("markup"));
    // Marking up a clip tagged "work" and "markup" gives "markup", "markup", "work" after sorting,
    // and then one of each.
    tags.sort();
    tags.removeDuplicates();
    m_store->addImage(png, ownSource(QStringLiteral("Mirvane Markup")), note, tags);
}

bool AppController::maskSecrets() const
{
    // Either side can turn masking on, and neither can turn it off for the other.
    if (m_settings->maskSecrets())
        return true;
    const auto &policy = m_team->policy();
    return policy && policy->secretGuard.maskPreviews;
}

// An enabled team policy decides alone; the user's setting counts only without one, and no value
// means that secrets do not expire.
std::optional<int> AppController::secretExpiryMinutes() const
{
    const auto &policy = m_team->policy();
    if (policy && policy->secretGuard.enabled)
        return int(std::clamp<qint64>(policy->secretGuard.expireMinutes, 1, std::numeric_limits<int>::max()));
    if (m_settings->secretGuardEnabled())
        return std::max(1, m_settings->secretExpiryMinutes());
    return std::nullopt;
}

} // namespace mirvane
