#pragma once

// The small pictures of one clip inside a card: the preview of its content
// by kind, the masked form of a secret, a link's page image or generated
// artwork, the rows of a file list, tag chips and badges.
//
// All of them are painter functions of a clip and a PreviewContext, so a grid
// of thousands of cards or the switcher paints them without a widget per
// card. Pictures and file facts come from ThumbnailCache and FileFactsCache:
// a painter that meets one not loaded yet asks for it (delivered while the
// context's requester lives, then `repaint` runs) and draws a shimmer
// meanwhile; a picture that failed to load draws a still placeholder.

#include "Models/ClipItem.h"
#include "Support/Timestamp.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QFont;
class QObject;
class QPainter;

namespace mirvane {

class FileFactsCache;
struct RoleDTO;
class HistoryStore;
class ThumbnailCache;

struct PreviewContext {
    // Where the clips' own files are; null: no stored pictures are shown.
    const HistoryStore *store = nullptr;
    // Secrets are masked unless the history panel turns this off.
    bool maskSecrets = true;
    // For the "Disappears in …" line.
    Timestamp now = 0;
    // Most lines of a plain-text preview, and the height of a picture: 4 and
    // 104 in the grid's standard card, 5 and 108 in the switcher's.
    int lines = 4;
    qreal mediaHeight = 104;
    // Null: the shared caches.
    ThumbnailCache *thumbnails = nullptr;
    FileFactsCache *files = nullptr;
    // Loads started while painting report back only while this lives.
    QObject *requester = nullptr;
    // Runs on the GUI thread when a requested picture or file fact arrived.
    std::function<void()> repaint;
    // The shimmer's light band, -1 (off the left edge) to 1.2 (off the right);
    // a view moves it over 1.3 s while `animating` comes back true.
    qreal shimmerPhase = -1;
    // Set to true by painters that drew something moving (shimmer, spinner).
    bool *animating = nullptr;
    // When set, file rows leave their folder path unpainted and append the
    // line it takes here, row by row: the view shows it as selectable text.
    QList<QRectF> *pathLines = nullptr;
};

// Picture sizes callers ask for (longer side, pixels).
namespace ThumbSize {
constexpr int gridImageTile = 520;
constexpr int cardMedia = 600;
constexpr int linkCard = 900;
constexpr int detailLink = 1200;
constexpr int detailImage = 1400;
constexpr int lightbox = 2600;
} // namespace ThumbSize

// ---- the rules, without pixels

enum class PreviewKind { secret, text, link, color, image, files };
// Which preview the clip gets in a card.
PreviewKind previewKind(const ClipItem &item, bool maskSecrets);
// The part of a long text a preview lays out: its first 600 user-perceived characters.
QString previewText(const QString &text);
QString previewText(const ClipItem &item);
constexpr int kPreviewCharacters = 600;

// The secret's header: "flame.fill" and "One-time clip" for a received
// one-time clip, else "lock.shield.fill" and the kind's title ("Token" when
// the clip has no kind).
QString secretSymbol(const ClipItem &item);
QString secretTitle(const ClipItem &item);
QColor secretSymbolColor(const ClipItem &item);
// "Disappears in 5 minutes" for an unpinned clip with an expiry time.
std::optional<QString> expiryLine(const ClipItem &item, Timestamp now);

QString sharedBadgeSymbol(const SharedInfo &shared);
QString sharedBadgeLabel(const SharedInfo &shared);
QColor sharedBadgeFill(const SharedInfo &shared, const QColor &color);
// The colour of a shared clip's badge: that of the first role it was shared
// to when the role is known and its colour reads, else Theme::accentStart().
QColor sharedBadgeColor(const SharedInfo &shared, const QList<RoleDTO> &roles);

// The first `limit` tags, and how many are left out.
struct TagChips {
    QStringList shown;
    int hidden = 0;
};
TagChips tagChips(const QStringList &tags, int limit = 3);

// "+2 more" under a file list longer than maxRows.
std::optional<QString> moreFilesLine(qsizetype count, int maxRows);
// The folder line of a file row that shows paths: the file's path without
// its last component.
QString fileFolderLine(const QString &path);

// ---- painters (each draws inside the rect it is given)

// Text wrapped to a width, line breaks kept: at most maxLines lines and as
// many as fit in maxHeight, the last one ending in "…" when text is left over.
QStringList wrappedLines(const QString &text, const QFont &font, qreal width, qreal maxHeight, int maxLines);
// Draws those lines top-aligned in rect; returns the height used.
qreal drawWrapped(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
    const QColor &color, int maxLines);

// The height paintClipPreview uses for the clip: the picture, the lines of
// text (the most the context allows), the secret's rows.
qreal clipPreviewHeight(const ClipItem &item, const PreviewContext &context);

// The preview of the clip by kind, top-aligned in rect.
void paintClipPreview(
    QPainter &painter, const QRectF &rect, const ClipItem &item, const PreviewContext &context);
void paintSecretPreview(
    QPainter &painter, const QRectF &rect, const ClipItem &item, const PreviewContext &context);
// Text, link and colour clips; what a text clip shows unmasked.
void paintTextPreview(
    QPainter &painter, const QRectF &rect, const ClipItem &item, const PreviewContext &context);
// The page picture, else the generated art; with the "Capturing preview…"
// capsule while the capture is pending.
void paintLinkThumb(QPainter &painter, const QRectF &rect, const ClipItem &item,
    const PreviewContext &context, int maxPixel = ThumbSize::linkCard);
void paintDomainArt(
    QPainter &painter, const QRectF &rect, const QString &domain, std::optional<LinkKind> kind);
void paintDomainTile(QPainter &painter, const QRectF &square, const QString &domain);
// A thumbnail of path filling (cropping) or fitting rect; shimmer while it
// loads or when path is absent, a still placeholder when it failed.
enum class ContentMode { fill, fit };
void paintThumbnail(QPainter &painter, const QRectF &rect, const std::optional<QString> &path, int maxPixel,
    ContentMode mode, const PreviewContext &context);
void paintShimmer(QPainter &painter, const QRectF &rect, qreal phase);
// A progress spinner: a 270° arc in the square, turned by phase (one turn per 1/1.5).
void paintSpinner(QPainter &painter, const QRectF &square, qreal phase, const QColor &color);
// The picture of a lone image file, then a row per file (up to maxRows),
// then "+N more". Returns the height used.
qreal paintFilesPreview(QPainter &painter, const QRectF &rect, const QList<QUrl> &urls, int maxRows,
    qreal imageHeight, bool showPaths, const PreviewContext &context);
// The height paintFilesPreview takes for the list, without reading the files.
qreal filesPreviewHeight(const QList<QUrl> &urls, int maxRows, qreal imageHeight, bool showPaths);
qreal fileRowHeight(bool showPath);
void paintFileRow(
    QPainter &painter, const QRectF &rect, const QString &path, bool showPath, const PreviewContext &context);

// Badges and chips are drawn from topLeft and return the rect they took;
// the *Size functions measure without drawing.
QRectF paintTagRow(QPainter &painter, QPointF topLeft, const QStringList &tags, int limit = 3);
QSizeF tagRowSize(const QStringList &tags, int limit = 3);
QRectF paintCategoryBadge(QPainter &painter, QPointF topLeft, ClipCategory category);
QSizeF categoryBadgeSize(ClipCategory category);
QRectF paintKindBadge(QPainter &painter, QPointF topLeft, LinkKind kind);
QSizeF kindBadgeSize(LinkKind kind);
QRectF paintSharedBadge(QPainter &painter, QPointF topLeft, const SharedInfo &shared, const QColor &color);
QSizeF sharedBadgeSize(const SharedInfo &shared);

// The icon of the application a clip came from (by desktop-entry id), else
// the "app.dashed" symbol, in a size × size square.
void paintSourceIcon(QPainter &painter, const QRectF &square, const std::optional<QString> &bundleID);

} // namespace mirvane
