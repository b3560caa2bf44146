#include "Views/Panel/ClipPreview.h"

#include "Models/ColorTools.h"
#include "Models/SecretDetector.h"
#include "Services/History/HistoryStore.h"
#include "Services/Team/APIRecords.h"
#include "Support/Graphemes.h"
#include "Support/RelativeDate.h"
#include "Views/Shared/FileInfo.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"
#include "Views/Shared/ThumbnailCache.h"

#include <QCache>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStaticText>
#include <QTextLayout>

#include <cmath>

namespace mirvane {

// ---------------------------------------------------------------- rules

PreviewKind previewKind(const ClipItem &item, bool maskSecrets)
{
    // This test comes before the category, so a masked secret that is also filed as a link or a
    // colour is not shown as one. Clips of kind image or file are not masked, even with a
    // secretKind set.
    if (item.secretKind && maskSecrets && item.kind == ClipItem::Kind::text)
        return PreviewKind::secret;
    switch (item.kind) {
    case ClipItem::Kind::image:
        return PreviewKind::image;
    case ClipItem::Kind::file:
        return PreviewKind::files;
    case ClipItem::Kind::text:
        break;
    }
    const ClipCategory category = item.effectiveCategory();
    // The category alone does not decide: a link without a readable address and a colour whose
    // text does not parse fall through to plain text.
    if (category == ClipCategory::link && item.linkURL())
        return PreviewKind::link;
    if (category == ClipCategory::color && colortools::parse(item.text.value_or(QString())))
        return PreviewKind::color;
    return PreviewKind::text;
}

QString previewText(const QString &text)
{
    return graphemes::prefix(text, kPreviewCharacters);
}

QString previewText(const ClipItem &item)
{
    // A long text is read only as far as its preview needs: four units a
    // character are ample but for text made of long clusters.
    constexpr qsizetype kUnits = 4 * kPreviewCharacters;
    // With a limit of 100 characters, 400 units are read first. If fewer than 400 come back, that
    // was the whole text; if the shown part is shorter than what was read, the limit was reached
    // inside it. When all 400 units fit within the 100 characters, the preview may need more, and
    // the full text is cut instead.
    const QString start = item.text.left(kUnits);
    const QString shown = previewText(start);
    return start.size() < kUnits || shown.size() < start.size() ? shown : previewText(*item.text);
}

namespace {

bool isOneTime(const ClipItem &item)
{
    // True for both directions, sent and received, so the sender's own card shows the flame and
    // the one-time title as well.
    return item.shared && item.shared->isBurn;
}

} // namespace

QString secretSymbol(const ClipItem &item)
{
    return isOneTime(item) ? QStringLiteral("flame.fill") : QStringLiteral("lock.shield.fill");
}

QString secretTitle(const ClipItem &item)
{
    return isOneTime(item) ? QStringLiteral("One-time clip")
                           : secretkind::title(item.secretKind.value_or(SecretKind::token));
}

QColor secretSymbolColor(const ClipItem &item)
{
    return Theme::color(isOneTime(item) ? 0xFB923C : 0xFBBF24);
}

std::optional<QString> expiryLine(const ClipItem &item, Timestamp now)
{
    // A pinned clip shows no expiry line even when it has an expiry time. clipPreviewHeight makes
    // the same test to reserve the line, so the two must agree.
    if (!item.expiresAt || item.isPinned)
        return std::nullopt;
    // A time already past is raised to now, so the line never speaks of a moment before the
    // present while an expired clip is still on screen.
    return QStringLiteral("Disappears ") + relativeDateText(std::max(*item.expiresAt, now), now);
}

QString sharedBadgeSymbol(const SharedInfo &shared)
{
    // One-time wins over direction: an outgoing one-time clip gets the flame, not the arrow.
    if (shared.isBurn)
        return QStringLiteral("flame.fill");
    return shared.isOutgoing ? QStringLiteral("arrow.up.circle.fill") : QStringLiteral("person.2.fill");
}

QString sharedBadgeLabel(const SharedInfo &shared)
{
    return shared.isOutgoing ? QStringLiteral("Shared") : shared.senderName;
}

QColor sharedBadgeFill(const SharedInfo &shared, const QColor &color)
{
    // The given colour is ignored for one-time clips, which keep the orange of their flame. The
    // alpha is set afterwards, so it replaces whatever alpha the colour brought.
    QColor fill = shared.isBurn ? Theme::color(0xFB923C) : color;
    fill.setAlphaF(0.85f);
    return fill;
}

QColor sharedBadgeColor(const SharedInfo &shared, const QList<RoleDTO> &roles)
{
    // The first role of the clip decides, even when it was shared to several. Without roles, or
    // when that role is not in the list, the accent colour is used.
    if (!shared.roleIDs.isEmpty()) {
        for (const RoleDTO &role : roles) {
            if (role.id == shared.roleIDs.first())
                return Theme::roleColor(role.color);
        }
    }
    return Theme::accentStart();
}

TagChips tagChips(const QStringList &tags, int limit)
{
    TagChips chips;
    // Five tags with a limit of 3 give three shown and two hidden. A negative limit is raised to 0
    // because mid() takes a negative length as "all the rest", which would show each tag.
    chips.shown = tags.mid(0, std::max(0, limit));
    chips.hidden = int(tags.size() - chips.shown.size());
    return chips;
}

std::optional<QString> moreFilesLine(qsizetype count, int maxRows)
{
    // Five files in 3 rows give "+2 more"; exactly 3 files give no line. The line comes in
    // addition to the rows and does not take the place of one.
    if (count <= maxRows)
        return std::nullopt;
    return QStringLiteral("+%1 more").arg(count - maxRows);
}

QString fileFolderLine(const QString &path)
{
    // Works on the path's text alone and does not read the disk: "/tmp/notes/a.txt" gives
    // "/tmp/notes", with backslashes on Windows.
    return QDir::toNativeSeparators(QFileInfo(path).path());
}

// ---------------------------------------------------------------- helpers

namespace {

void markAnimating(const PreviewContext &context)
{
    // The flag is only ever raised here, never cleared, so one context can pass through several
    // painters and still tell that one of them drew something moving. Clearing it before a paint
    // is up to the caller.
    if (context.animating)
        *context.animating = true;
}

ThumbnailCache &thumbnails(const PreviewContext &context)
{
    return context.thumbnails ? *context.thumbnails : ThumbnailCache::shared();
}

FileFactsCache &fileFacts(const PreviewContext &context)
{
    return context.files ? *context.files : FileFactsCache::shared();
}

QPainterPath rounded(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Text wrapped to a width, cut to a number of lines: the glyphs of each line
// kept as QStaticText so repaints draw without shaping or breaking again.
struct WrappedText {
    QList<QStaticText> lines;
    // The offset of each line from the top of the box, with one entry for each of lines.
    QList<qreal> tops;
    qreal height = 0;
};

// Works in two passes: the first breaks the text and keeps the range and top of each line that
// fits, the second turns each range into a static text. The last line can only be given its
// ellipsis once it is known that more text follows. If not even one line fits the height, the
// result is empty with height 0.
WrappedText wrap(const QString &text, const QFont &font, qreal width, qreal maxHeight, int maxLines)
{
    WrappedText result;
    const QFontMetricsF fm(font);
    // QTextLayout breaks lines only at the Unicode line separator.
    QString laidOut = text;
    // Windows line ends are folded first; otherwise the carriage return would stay in the text in
    // front of the separator.
    laidOut.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    struct Line {
        qreal y;
        int start;
        int length;
    };
    QList<Line> kept;
    bool more = false;
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Reaching this point means there is text for one more line, so stopping here marks the
        // text as cut. With a font height of 16 and a box of 48, the third line fits (32 + 16 =
        // 48) and a fourth does not (64). The half unit absorbs rounding in box heights that were
        // computed from the same font.
        if (kept.size() == maxLines || y + fm.height() > maxHeight + 0.5) {
            more = true;
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        kept.append({ y, line.textStart(), line.textLength() });
        y += line.height();
    }
    layout.endLayout();
    // Each part is already a single line, so the static text must not break it a second time.
    QTextOption plain(Qt::AlignLeft);
    plain.setWrapMode(QTextOption::NoWrap);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        QString part;
        if (i == kept.size() - 1 && more) {
            // This line's own text (the lines after it stay out), ending in
            // an ellipsis since more text follows.
            part = laidOut.mid(kept[i].start, 2000);
            // The piece starts at this line and may run on into later paragraphs; it is cut at the
            // first separator so that their text does not join this line. The 2000 units bound the
            // measuring below when a paragraph is very long.
            const qsizetype end = part.indexOf(QChar::LineSeparator);
            if (end >= 0)
                part.truncate(end);
            // The ellipsis is added before eliding, so it also shows when the line itself fits,
            // for example when a short paragraph is followed by another one. If the result is too
            // wide, elidedText cuts it back to the width.
            part = fm.elidedText(part + QChar(0x2026), Qt::ElideRight, width);
        } else {
            part = laidOut.mid(kept[i].start, kept[i].length);
            // A line's range can include the separator that ended it, which is not meant to be
            // drawn.
            part.remove(QChar::LineSeparator);
        }
        QStaticText staticText(part);
        staticText.setTextFormat(Qt::PlainText);
        staticText.setTextOption(plain);
        staticText.setPerformanceHint(QStaticText::AggressiveCaching);
        // The glyphs are laid out for this font, so the painter has to carry the same font when
        // drawing; otherwise the layout is made anew.
        staticText.prepare(QTransform(), font);
        result.lines.append(staticText);
        result.tops.append(kept[i].y);
    }
    // The summed height of the kept lines, which can be less than the height of the box.
    result.height = y;
    return result;
}

} // namespace

// Gives the lines as drawWrapped would paint them, final ellipsis included, but lays them out anew
// on each call instead of using its cache.
QStringList wrappedLines(const QString &text, const QFont &font, qreal width, qreal maxHeight, int maxLines)
{
    QStringList out;
    if (text.isEmpty() || maxLines <= 0 || width <= 0)
        return out;
    for (const QStaticText &line : wrap(text, font, width, maxHeight, maxLines).lines)
        out.append(line.text());
    return out;
}

// Layouts are cached by text, font and box, so the cost is paid once per card.
qreal drawWrapped(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
    const QColor &color, int maxLines)
{
    if (text.isEmpty() || maxLines <= 0 || rect.width() <= 0)
        return 0;
    // The size of the box, the line limit, the font and the text all change the layout, so each is
    // part of the key. Colour and position are applied when drawing and left out, so the same text
    // in another colour or place shares one layout.
    const QString key = QString::number(rect.width()) + QLatin1Char('|') + QString::number(rect.height())
        + QLatin1Char('|') + QString::number(maxLines) + QLatin1Char('|') + font.key() + QLatin1Char('|')
        + text;
    // GUI thread only. A laid-out text keeps its glyphs (several kilobytes
    // a card), so the cache holds what a few screens of cards show, not the
    // whole history: scrolling through thousands of clips would otherwise
    // keep every layout.
    static QCache<QString, WrappedText> cache(400);
    const WrappedText *wrapped = cache.object(key);
    if (!wrapped) {
        wrapped = new WrappedText(wrap(text, font, rect.width(), rect.height(), maxLines));
        const WrappedText *kept = wrapped;
        // The cache owns the layout from here on and deletes it when it makes room. An insert that
        // fails has already deleted it, so the pointer must not be used after that. Each entry
        // costs 1, which makes the limit of 400 a number of layouts.
        if (!cache.insert(key, const_cast<WrappedText *>(kept)))
            return 0;
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    for (qsizetype i = 0; i < wrapped->lines.size(); ++i)
        painter.drawStaticText(QPointF(rect.left(), rect.top() + wrapped->tops[i]), wrapped->lines[i]);
    painter.restore();
    return wrapped->height;
}

namespace {

// One line of text, elided; returns the height of the font.
qreal drawLine(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
    const QColor &color, Qt::TextElideMode elide = Qt::ElideRight)
{
    // Only the left, top and width of the rectangle count: the height comes from the font, and
    // callers pass 0. Line breaks become spaces, and at most 2000 units are measured, so a huge
    // text costs little. The font and pen stay set on the painter, so what is drawn next has to
    // set its own.
    const QFontMetricsF fm(font);
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(rect.left(), rect.top(), rect.width(), fm.height()),
        Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(line.left(2000), elide, rect.width()));
    return fm.height();
}

// A title with an optional symbol on a capsule: the badges and chips.
struct Capsule {
    QString symbol;
    qreal symbolSize = 0;
    QString text;
    QFont font;
    QColor foreground;
    QColor fill;
    qreal padX = 8;
    qreal padY = 3;
    qreal spacing = 4;
    QColor glow; // shadow of radius 8 when not clear

    // The badge size functions and paint() both go through here, so the space a layout reserves
    // equals the space painted. With a symbol of 11, a spacing of 4, a text 40 wide and padX 8,
    // the width is 11 + 4 + 40 + 16 = 71. The spacing is dropped when there is no text, and the
    // symbol's part when there is no symbol.
    QSizeF size() const
    {
        const QFontMetricsF fm(font);
        const qreal icon = symbol.isEmpty() ? 0 : symbolSize + (text.isEmpty() ? 0 : spacing);
        return { std::ceil(icon + fm.horizontalAdvance(text) + 2 * padX),
            std::ceil(std::max(fm.height(), symbolSize) + 2 * padY) };
    }

    // Returns the rectangle covered, so that a row can place the next capsule after it. The text
    // is not elided; size() has made room for all of it.
    QRectF paint(QPainter &painter, QPointF topLeft) const
    {
        const QRectF r(topLeft, size());
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = r.height() / 2;
        if (glow.alpha() > 0)
            paintSoftShadow(painter, r, radius, 8, glow, QPointF(0, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(r, radius, radius);
        qreal x = r.left() + padX;
        if (!symbol.isEmpty()) {
            symbols::paint(painter, QRectF(x, r.center().y() - symbolSize / 2, symbolSize, symbolSize),
                symbol, foreground);
            x += symbolSize + spacing;
        }
        painter.setFont(font);
        painter.setPen(foreground);
        painter.drawText(
            QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        painter.restore();
        return r;
    }
};

Capsule categoryCapsule(ClipCategory category)
{
    const QColor tint = Theme::tint(category);
    // One tint serves twice: at full strength for symbol and text, and at 15% for the capsule
    // behind them.
    QColor fill = tint;
    fill.setAlphaF(0.15f);
    Capsule c;
    c.symbol = clipcategory::symbol(category);
    c.text = clipcategory::title(category);
    c.font = Theme::smallCaptionFont(QFont::DemiBold);
    c.symbolSize = 11;
    c.foreground = tint;
    c.fill = fill;
    return c;
}

Capsule kindCapsule(LinkKind kind)
{
    const QColor tint = Theme::tint(kind);
    Capsule c;
    c.symbol = linkkind::symbol(kind);
    c.text = linkkind::title(kind);
    c.font = Theme::smallCaptionFont(QFont::Bold);
    c.symbolSize = 11;
    c.foreground = Qt::white;
    c.fill = tint;
    // Nearly solid, unlike the category capsule, because white text has to stand out against it.
    c.fill.setAlphaF(0.88f);
    c.glow = tint;
    c.glow.setAlphaF(0.5f);
    c.padX = 9;
    c.padY = 4;
    return c;
}

Capsule sharedCapsule(const SharedInfo &shared, const QColor &color)
{
    Capsule c;
    c.symbol = sharedBadgeSymbol(shared);
    c.symbolSize = 9;
    c.text = sharedBadgeLabel(shared);
    c.font = Theme::font(10, QFont::DemiBold, Theme::Design::rounded);
    c.foreground = Qt::white;
    c.fill = sharedBadgeFill(shared, color);
    c.padX = 7;
    c.padY = 3;
    return c;
}

Capsule tagCapsule(const QString &tag)
{
    Capsule c;
    c.text = QStringLiteral("#") + tag;
    c.font = Theme::font(10, QFont::DemiBold, Theme::Design::rounded);
    c.foreground = Theme::accentEnd();
    c.fill = Theme::accentEnd();
    c.fill.setAlphaF(0.12f);
    c.padX = 6;
    c.padY = 2;
    return c;
}

// A small spinning arc, `phase` turns from the shimmer clock.
void paintFailedPicture(QPainter &painter, const QRectF &rect)
{
    painter.fillRect(rect, Theme::white(0.05));
    // At most 28, and at most 40% of the shorter side: a box of 50 by 100 gives a symbol of 20.
    const qreal side = std::min<qreal>(28, std::min(rect.width(), rect.height()) * 0.4);
    symbols::paint(painter, QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side),
        QStringLiteral("photo"), Theme::textTertiary());
}

} // namespace

// ---------------------------------------------------------------- pictures

void paintSpinner(QPainter &painter, const QRectF &square, qreal phase, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max<qreal>(1.5, square.width() / 7));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const qreal inset = pen.widthF() / 2;
    // Qt counts arcs in sixteenths of a degree, counterclockwise, so the minus sign makes it turn
    // clockwise. A phase of 0.5 gives 0.5 * 360 * 1.5 = 270 degrees. The arc spans 270 degrees,
    // and the quarter left open makes the turning visible.
    const int start = int(-phase * 360 * 16 * 1.5) % (360 * 16);
    painter.drawArc(square.adjusted(inset, inset, -inset, -inset), start, 270 * 16);
    painter.restore();
}

void paintShimmer(QPainter &painter, const QRectF &rect, qreal phase)
{
    painter.save();
    // Intersecting keeps a clip set by the caller, such as the rounded corners of a card picture;
    // replacing it would paint over them.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(rect, Theme::white(0.05));
    const qreal w = rect.width();
    const qreal bandWidth = 0.6 * w;
    // Phase 0 puts the band in the middle, and each whole step moves it by the full width. In a
    // box from 0 to 100 the band covers 20 to 80 at phase 0, and 120 to 180 at phase 1, where
    // nothing of it is seen.
    const qreal left = rect.center().x() - bandWidth / 2 + w * phase;
    QLinearGradient band(QPointF(left, 0), QPointF(left + bandWidth, 0));
    band.setColorAt(0, Theme::white(0));
    band.setColorAt(0.5, Theme::white(0.12));
    band.setColorAt(1, Theme::white(0));
    painter.fillRect(QRectF(left, rect.top(), bandWidth, rect.height()), band);
    painter.restore();
}

void paintThumbnail(QPainter &painter, const QRectF &rect, const std::optional<QString> &path, int maxPixel,
    ContentMode mode, const PreviewContext &context)
{
    // No path means there is nothing to look up or load, so the shimmer stays until a later paint
    // brings a path.
    if (!path) {
        paintShimmer(painter, rect, context.shimmerPhase);
        markAnimating(context);
        return;
    }
    ThumbnailCache &cache = thumbnails(context);
    const ThumbnailCache::Lookup found = cache.lookup(*path, maxPixel);
    switch (found.state) {
    case ThumbnailCache::State::ready: {
        const QImage &image = found.image;
        const QSizeF source = image.size();
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (mode == ContentMode::fill) {
            // The crop is the largest area of the box's shape that fits in the picture, taken from
            // its middle. A 400 by 300 picture in a 200 by 100 box uses 400 by 200 of its pixels,
            // starting 50 down, so the box is filled without distortion.
            const QSizeF crop = rect.size().scaled(source, Qt::KeepAspectRatio);
            const QRectF from((source.width() - crop.width()) / 2, (source.height() - crop.height()) / 2,
                crop.width(), crop.height());
            painter.drawImage(rect, image, from);
        } else {
            // Here the whole picture stays visible, and the box may keep empty strips: 400 by 300
            // in a 200 by 100 box becomes about 133 by 100, centred.
            const QSizeF fit = source.scaled(rect.size(), Qt::KeepAspectRatio);
            const QRectF to(rect.center().x() - fit.width() / 2, rect.center().y() - fit.height() / 2,
                fit.width(), fit.height());
            painter.drawImage(to, image);
        }
        painter.restore();
        return;
    }
    case ThumbnailCache::State::failed:
        paintFailedPicture(painter, rect);
        return;
    case ThumbnailCache::State::absent:
    // The callback holds a copy of the repaint function rather than the context, since the load
    // can end long after this paint has returned.
    case ThumbnailCache::State::loading: {
        // Also when another view started the load: every view showing the
        // picture repaints when it arrives.
        const std::function<void()> repaint = context.repaint;
        cache.load(*path, maxPixel, context.requester, [repaint](const QImage &) {
            if (repaint)
                repaint();
        });
        break;
    }
    }
    paintShimmer(painter, rect, context.shimmerPhase);
    markAnimating(context);
}

void paintDomainTile(QPainter &painter, const QRectF &square, const QString &domain)
{
    // A rectangle that is not square gets a centred square tile as large as its shorter side.
    // Corners and letter scale with it, so the same look works at each size.
    const qreal size = std::min(square.width(), square.height());
    const QRectF r(square.center().x() - size / 2, square.center().y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DomainColor::gradient(domain, r));
    painter.drawRoundedRect(r, 0.28 * size, 0.28 * size);
    // Takes one whole character as the reader sees it, not one code unit, so a composed letter is
    // not split. An empty domain leaves the tile without a letter.
    const QString letter = graphemes::prefix(domain, 1).toUpper();
    if (!letter.isEmpty()) {
        painter.setFont(Theme::font(0.55 * size, QFont::Black, Theme::Design::rounded));
        painter.setPen(Qt::white);
        painter.drawText(r, Qt::AlignCenter, letter);
    }
    painter.restore();
}

void paintDomainArt(
    QPainter &painter, const QRectF &rect, const QString &domain, std::optional<LinkKind> kind)
{
    painter.save();
    // The large symbol sits off centre and can reach past the rectangle, so it has to be clipped.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(rect, DomainColor::gradient(domain, rect));
    const qreal big = 120;
    const QPointF bigCentre = rect.center() + QPointF(70, 30);
    symbols::paint(painter, QRectF(bigCentre.x() - big / 2, bigCentre.y() - big / 2, big, big),
        kind ? linkkind::symbol(*kind) : QStringLiteral("globe"), Theme::white(0.09));

    const qreal tile = 54;
    const QFont font = Theme::font(12, QFont::DemiBold, Theme::Design::rounded);
    const QFontMetricsF fm(font);
    // The tile and the name below it are centred as one block. With a name 16 high the block is 54
    // + 6 + 16 = 76, so the tile starts 38 above the middle.
    const qreal column = tile + 6 + fm.height();
    const QRectF tileRect(rect.center().x() - tile / 2, rect.center().y() - column / 2, tile, tile);
    paintSoftShadow(painter, tileRect, 0.28 * tile, 10, Theme::black(0.30), QPointF(0, 4));
    paintDomainTile(painter, tileRect, domain);
    painter.setFont(font);
    painter.setPen(Theme::white(0.85));
    painter.drawText(QRectF(rect.left() + 8, tileRect.bottom() + 6, rect.width() - 16, fm.height()),
        Qt::AlignCenter, fm.elidedText(domain, Qt::ElideRight, rect.width() - 16));
    painter.restore();
}

void paintLinkThumb(
    QPainter &painter, const QRectF &rect, const ClipItem &item, const PreviewContext &context, int maxPixel)
{
    // Without a store, or without a captured image, the art made from the domain takes its place,
    // so a link always has a picture. An address that does not read gives the globe instead of a
    // kind's symbol.
    const std::optional<QUrl> image = context.store ? context.store->linkImageURL(item) : std::nullopt;
    if (image) {
        paintThumbnail(painter, rect, image->toLocalFile(), maxPixel, ContentMode::fill, context);
    } else {
        const std::optional<QUrl> url = item.linkURL();
        paintDomainArt(painter, rect, item.linkDomain().value_or(QStringLiteral("link")),
            url ? std::optional<LinkKind>(linkkind::classify(*url)) : std::nullopt);
    }
    // A pending link gets the capsule on top of whichever picture was drawn above, and the picture
    // stays visible around it.
    if (item.linkStatus != LinkStatus::pending)
        return;
    // The "Capturing preview…" capsule at the bottom.
    const QFont font = Theme::smallCaptionFont(QFont::DemiBold);
    const QFontMetricsF fm(font);
    const QString label = QStringLiteral("Capturing preview…");
    const qreal spinner = fm.height() * 0.9;
    // From left to right: 10 margin, spinner, 6 gap, label, 10 margin. The positions used for
    // drawing below repeat these numbers and have to change with them.
    const QSizeF size(
        10 + spinner + 6 + fm.horizontalAdvance(label) + 10, std::max(fm.height(), spinner) + 10);
    const QRectF capsule(
        rect.center().x() - size.width() / 2, rect.bottom() - 8 - size.height(), size.width(), size.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::black(0.55));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    paintSpinner(painter, QRectF(capsule.left() + 10, capsule.center().y() - spinner / 2, spinner, spinner),
        context.shimmerPhase, Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(capsule.left() + 10 + spinner + 6, capsule.top(), fm.horizontalAdvance(label) + 1,
                         capsule.height()),
        Qt::AlignLeft | Qt::AlignVCenter, label);
    painter.restore();
    markAnimating(context);
}

// ---------------------------------------------------------------- files

qreal fileRowHeight(bool showPath)
{
    const qreal name = QFontMetricsF(Theme::font(13, QFont::Medium, Theme::Design::rounded)).height();
    const qreal caption = QFontMetricsF(Theme::smallCaptionFont()).height();
    // Never less than the 30 of the icon. With a name 16 high and a caption 13 high, a row takes
    // 16 + 2 + 13 = 31, or 46 with the folder line.
    return std::max<qreal>(30, name + 2 + caption + (showPath ? 2 + caption : 0));
}

void paintFileRow(
    QPainter &painter, const QRectF &rect, const QString &path, bool showPath, const PreviewContext &context)
{
    FileFactsCache &cache = fileFacts(context);
    const std::optional<FileFacts> facts = cache.lookup(path);
    if (!facts) { // also when another view started the read: each one repaints
        const std::function<void()> repaint = context.repaint;
        cache.load(path, context.requester, [repaint](const FileFacts &) {
            if (repaint)
                repaint();
        });
    }
    painter.save();
    const QRectF icon(rect.left(), rect.center().y() - 15, 30, 30);
    // A file counts as present until its facts are known, so a row does not flash faded while
    // loading. Multiplying keeps an opacity that the caller has already set.
    painter.setOpacity(painter.opacity() * (!facts || facts->exists ? 1.0 : 0.4));
    // Theme lookups are remembered by name, misses included: a name the theme lacks is stored as a
    // null icon, is not searched for again, and leads to the drawn symbol below.
    static QHash<QString, QIcon> themeIcons;
    const QString iconName = facts ? facts->iconName : QString();
    QIcon themed;
    if (!iconName.isEmpty()) {
        auto it = themeIcons.find(iconName);
        if (it == themeIcons.end())
            it = themeIcons.insert(iconName, QIcon::fromTheme(iconName));
        themed = *it;
    }
    if (!themed.isNull())
        themed.paint(&painter, icon.toAlignedRect());
    else
        symbols::paint(painter, icon.adjusted(3, 3, -3, -3),
            facts && facts->isFolder ? QStringLiteral("folder") : QStringLiteral("doc.text"),
            Theme::textSecondary());
    painter.restore();

    const QFont nameFont = Theme::font(13, QFont::Medium, Theme::Design::rounded);
    const QFont caption = Theme::smallCaptionFont();
    const qreal textLeft = icon.right() + 10;
    const QRectF text(textLeft, rect.top(), std::max<qreal>(0, rect.right() - textLeft), rect.height());
    const qreal total = fileRowHeight(showPath);
    qreal y = rect.center().y() - (total - (total > 30 ? 0 : 30 - total)) / 2;
    const QFileInfo info(path);
    // Cut in the middle, so that both the start of a long name and its extension stay readable.
    y += drawLine(painter, QRectF(text.left(), y, text.width(), 0), info.fileName(), nameFont,
             Theme::textPrimary(), Qt::ElideMiddle)
        + 2;
    if (facts) {
        if (facts->exists)
            y += drawLine(painter, QRectF(text.left(), y, text.width(), 0), facts->sizeLabel, caption,
                Theme::textSecondary());
        else
            y += drawLine(painter, QRectF(text.left(), y, text.width(), 0),
                QStringLiteral("Missing — moved or deleted"), caption, Theme::systemOrange());
    } else {
        // The facts line is left blank but keeps its height, so the folder line does not jump when
        // the facts arrive.
        y += QFontMetricsF(caption).height();
    }
    // A caller that supplies pathLines gets the rectangle of the folder line and has to draw the
    // text itself; otherwise it is drawn here, cut at the left so that the nearest folders stay
    // visible.
    if (showPath && context.pathLines)
        context.pathLines->append(QRectF(text.left(), y + 2, text.width(), QFontMetricsF(caption).height()));
    else if (showPath)
        drawLine(painter, QRectF(text.left(), y + 2, text.width(), 0), fileFolderLine(path), caption,
            Theme::textSecondary(), Qt::ElideLeft);
}

// Each block is counted with a gap of 6 after it, and the last gap is taken off at the end. Five
// files in 3 rows of 31, with a "more" line of 14, give 3 * 37 + 20 - 6 = 125. An empty list gives
// 0 rather than -6.
qreal filesPreviewHeight(const QList<QUrl> &urls, int maxRows, qreal imageHeight, bool showPaths)
{
    // Room for a lone image's picture whenever its name says image: a file
    // found missing later leaves the space empty rather than moving the grid.
    qreal height = urls.size() == 1 && FileInfo::isImage(urls.first().toLocalFile()) ? imageHeight + 6 : 0;
    const qsizetype rows = std::min<qsizetype>(urls.size(), maxRows);
    height += rows * (fileRowHeight(showPaths) + 6);
    if (moreFilesLine(urls.size(), maxRows))
        height += QFontMetricsF(Theme::captionFont()).height() + 6;
    return std::max<qreal>(0, height - 6);
}

qreal paintFilesPreview(QPainter &painter, const QRectF &rect, const QList<QUrl> &urls, int maxRows,
    qreal imageHeight, bool showPaths, const PreviewContext &context)
{
    qreal y = rect.top();
    if (urls.size() == 1) {
        const QString path = urls.first().toLocalFile();
        // This only looks; the load is started by paintFileRow below, and its repaint brings the
        // picture in. Until then the row is painted at the top, so the height returned can be less
        // than filesPreviewHeight reserves.
        const std::optional<FileFacts> facts = fileFacts(context).lookup(path);
        if (FileInfo::isImage(path) && facts && facts->exists) {
            const QRectF picture(rect.left(), y, rect.width(), imageHeight);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipPath(rounded(picture, 10), Qt::IntersectClip);
            paintThumbnail(painter, picture, path, ThumbSize::cardMedia, ContentMode::fill, context);
            painter.restore();
            y += imageHeight + 6;
        }
    }
    const qreal row = fileRowHeight(showPaths);
    const qsizetype rows = std::min<qsizetype>(urls.size(), maxRows);
    for (qsizetype i = 0; i < rows; ++i) {
        paintFileRow(
            painter, QRectF(rect.left(), y, rect.width(), row), urls[i].toLocalFile(), showPaths, context);
        y += row + 6;
    }
    if (const std::optional<QString> more = moreFilesLine(urls.size(), maxRows))
        y += drawLine(painter, QRectF(rect.left(), y, rect.width(), 0), *more, Theme::captionFont(),
                 Theme::textSecondary())
            + 6;
    return std::max<qreal>(0, y - rect.top() - 6);
}

// ---------------------------------------------------------------- previews

void paintSecretPreview(
    QPainter &painter, const QRectF &rect, const ClipItem &item, const PreviewContext &context)
{
    const QFont header = Theme::font(11, QFont::Bold, Theme::Design::rounded);
    const qreal headerHeight = QFontMetricsF(header).height();
    qreal y = rect.top();
    symbols::paint(painter, QRectF(rect.left(), y, headerHeight, headerHeight), secretSymbol(item),
        secretSymbolColor(item));
    drawLine(painter, QRectF(rect.left() + headerHeight + 6, y, rect.width() - headerHeight - 6, 0),
        secretTitle(item), header, Theme::textSecondary());
    y += headerHeight + 6;
    // The clip's text goes through the mask before anything is drawn, and drawLine sees only the
    // result. A clip without text masks an empty string, and one without a kind is treated as a
    // token.
    const QString masked
        = secretdetector::mask(item.text.value_or(QString()), item.secretKind.value_or(SecretKind::token));
    y += drawLine(painter, QRectF(rect.left(), y, rect.width(), 0), masked,
             Theme::font(13, QFont::DemiBold, Theme::Design::monospaced), Theme::textPrimary())
        + 6;
    if (const std::optional<QString> expiry = expiryLine(item, context.now))
        drawLine(painter, QRectF(rect.left(), y, rect.width(), 0), *expiry, Theme::smallCaptionFont(),
            Theme::textTertiary());
}

void paintTextPreview(
    QPainter &painter, const QRectF &rect, const ClipItem &item, const PreviewContext &context)
{
    // Masking is switched off because paintClipPreview has already sent masked secrets elsewhere.
    // Calling this painter directly therefore shows a secret's text as it is; the choice to mask
    // has to be made before.
    switch (previewKind(item, false)) {
    case PreviewKind::link: {
        const QRectF picture(rect.left(), rect.top(), rect.width(), context.mediaHeight);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(rounded(picture, 10), Qt::IntersectClip);
        paintLinkThumb(painter, picture, item, context, ThumbSize::cardMedia);
        painter.restore();
        // Falls back from the page title to the domain, and then to the clip's own text. An empty
        // title counts as missing, so the line does not stay blank.
        const QString title = item.linkTitle && !item.linkTitle->isEmpty() ? *item.linkTitle
            : item.linkDomain()                                            ? *item.linkDomain()
                                                                           : item.text.value_or(QString());
        drawLine(painter, QRectF(rect.left(), picture.bottom() + 6, rect.width(), 0), title,
            Theme::font(12, QFont::DemiBold, Theme::Design::rounded), Theme::textPrimary());
        return;
    }
    case PreviewKind::color: {
        const QString text = item.text.value_or(QString());
        const RGBA rgba = colortools::parse(text).value_or(RGBA {});
        const QColor swatch = Theme::color(rgba);
        const QRectF circle(rect.left(), rect.top(), 30, 30);
        QColor glow = swatch;
        // The glow follows the colour's own alpha: a half transparent colour glows at 0.3 instead
        // of 0.6.
        glow.setAlphaF(swatch.alphaF() * 0.6f);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        paintSoftShadow(painter, circle, 15, 8, glow, QPointF(0, 0));
        painter.setBrush(swatch);
        painter.setPen(QPen(Theme::surfaceStroke(), 1));
        // Drawn half a unit inside, so the outline, 1 wide, stays within the 30 by 30 that
        // clipPreviewHeight reserves.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.restore();
        const QFont font = Theme::font(14, QFont::DemiBold, Theme::Design::monospaced);
        const qreal h = QFontMetricsF(font).height();
        drawLine(painter,
            QRectF(circle.right() + 10, circle.center().y() - h / 2, rect.right() - circle.right() - 10, 0),
            text.trimmed(), font, Theme::textPrimary());
        return;
    }
    default:
        break;
    }
    // Code differs from prose only in its font. clipPreviewHeight picks between the same two
    // fonts, so the reserved lines match the painted ones.
    const bool code = item.effectiveCategory() == ClipCategory::code;
    drawWrapped(painter, rect, previewText(item),
        Theme::font(13, QFont::Normal, code ? Theme::Design::monospaced : Theme::Design::rounded),
        Theme::textPrimary(), context.lines);
}

qreal clipPreviewHeight(const ClipItem &item, const PreviewContext &context)
{
    // Called for every clip of a grid layout: the font heights are measured
    // once, and the kind is told from the record alone (a link's address and
    // a colour's text are not parsed; the painters fall back within the same
    // height when they do not read).
    static const qreal header = QFontMetricsF(Theme::font(11, QFont::Bold, Theme::Design::rounded)).height();
    static const qreal masked = QFontMetricsF(Theme::font(13, QFont::DemiBold, Theme::Design::monospaced)).height();
    static const qreal caption = QFontMetricsF(Theme::smallCaptionFont()).height();
    static const qreal title = QFontMetricsF(Theme::font(12, QFont::DemiBold, Theme::Design::rounded)).height();
    static const qreal prose = QFontMetricsF(Theme::font(13, QFont::Normal, Theme::Design::rounded)).height();
    static const qreal code = QFontMetricsF(Theme::font(13, QFont::Normal, Theme::Design::monospaced)).height();
    // Adds up the same steps as paintSecretPreview. With heights of 14, 16 and 13 this gives 14 +
    // 6 + 16 + 6 + 13 = 55, or 42 when no expiry line is due.
    if (item.secretKind && context.maskSecrets && item.kind == ClipItem::Kind::text)
        return header + 6 + masked + 6 + (item.expiresAt && !item.isPinned ? caption : 0);
    // The 3 rows and the hidden folder lines have to match what paintClipPreview passes to
    // paintFilesPreview, or the card's height would not suit its content.
    if (item.kind == ClipItem::Kind::file)
        return filesPreviewHeight(item.fileURLs(), 3, context.mediaHeight, false);
    if (item.kind != ClipItem::Kind::text)
        return context.mediaHeight;
    switch (item.effectiveCategory()) {
    case ClipCategory::link:
        return context.mediaHeight + 6 + title;
    case ClipCategory::color:
        return 30;
    case ClipCategory::code:
        // Room for the full number of lines is reserved even when the text is shorter, since the
        // text itself is not measured: with 4 lines of 16, a single word still takes 64.
        return context.lines * code;
    default:
        return context.lines * prose;
    }
}

void paintClipPreview(
    QPainter &painter, const QRectF &rect, const ClipItem &item, const PreviewContext &context)
{
    switch (previewKind(item, context.maskSecrets)) {
    case PreviewKind::secret:
        paintSecretPreview(painter, rect, item, context);
        return;
    case PreviewKind::image: {
        const QRectF picture(rect.left(), rect.top(), rect.width(), context.mediaHeight);
        // Without a store or an image there is no path, and paintThumbnail then shows the shimmer
        // instead of a failed picture.
        const std::optional<QUrl> url = context.store ? context.store->imageURL(item) : std::nullopt;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(rounded(picture, 10), Qt::IntersectClip);
        paintThumbnail(painter, picture, url ? std::optional<QString>(url->toLocalFile()) : std::nullopt,
            ThumbSize::cardMedia, ContentMode::fill, context);
        painter.restore();
        return;
    }
    case PreviewKind::files:
        paintFilesPreview(painter, rect, item.fileURLs(), 3, context.mediaHeight, false, context);
        return;
    // All three go to the same painter, which works out the kind again and draws each in its own
    // way.
    case PreviewKind::text:
    case PreviewKind::link:
    case PreviewKind::color:
        paintTextPreview(painter, rect, item, context);
        return;
    }
}

// ---------------------------------------------------------------- badges

QRectF paintTagRow(QPainter &painter, QPointF topLeft, const QStringList &tags, int limit)
{
    const TagChips chips = tagChips(tags, limit);
    // Grows with each chip to the area really covered. With no tags at all it stays an empty
    // rectangle at the starting point.
    QRectF used(topLeft, QSizeF(0, 0));
    qreal x = topLeft.x();
    const qreal height = tagRowSize(tags, limit).height();
    for (const QString &tag : chips.shown) {
        const Capsule c = tagCapsule(tag);
        // Each chip is centred in the height of the row, which tagRowSize takes from the tallest
        // chip or the "+N" text.
        const QRectF r = c.paint(painter, QPointF(x, topLeft.y() + (height - c.size().height()) / 2));
        used |= r;
        x = r.right() + 4;
    }
    if (chips.hidden > 0) {
        const QFont font = Theme::font(10, QFont::DemiBold);
        const QFontMetricsF fm(font);
        const QString more = QStringLiteral("+%1").arg(chips.hidden);
        const QRectF r(x, topLeft.y(), fm.horizontalAdvance(more), height);
        painter.setFont(font);
        painter.setPen(Theme::textTertiary());
        painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, more);
        used |= r;
    }
    return used;
}

// Has to follow paintTagRow step by step. Chips 30 and 40 wide and a "+2" 12 wide give 34 + 44 +
// 16, less the last gap of 4, which is 90. Without tags the width is 0, not -4.
QSizeF tagRowSize(const QStringList &tags, int limit)
{
    const TagChips chips = tagChips(tags, limit);
    qreal w = 0;
    qreal h = 0;
    for (const QString &tag : chips.shown) {
        const QSizeF s = tagCapsule(tag).size();
        w += s.width() + 4;
        h = std::max(h, s.height());
    }
    if (chips.hidden > 0) {
        const QFontMetricsF fm(Theme::font(10, QFont::DemiBold));
        w += fm.horizontalAdvance(QStringLiteral("+%1").arg(chips.hidden)) + 4;
        h = std::max(h, fm.height());
    }
    return { std::max<qreal>(0, w - 4), h };
}

QRectF paintCategoryBadge(QPainter &painter, QPointF topLeft, ClipCategory category)
{
    return categoryCapsule(category).paint(painter, topLeft);
}

// Builds the same capsule that paintCategoryBadge paints, so the measured size and the painted one
// cannot drift apart; the kind and shared badges below work alike.
QSizeF categoryBadgeSize(ClipCategory category)
{
    return categoryCapsule(category).size();
}

QRectF paintKindBadge(QPainter &painter, QPointF topLeft, LinkKind kind)
{
    return kindCapsule(kind).paint(painter, topLeft);
}

QSizeF kindBadgeSize(LinkKind kind)
{
    return kindCapsule(kind).size();
}

QRectF paintSharedBadge(QPainter &painter, QPointF topLeft, const SharedInfo &shared, const QColor &color)
{
    return sharedCapsule(shared, color).paint(painter, topLeft);
}

QSizeF sharedBadgeSize(const SharedInfo &shared)
{
    // An empty colour is enough here, because the colour goes into the fill alone and the size
    // depends on symbol, text, font and padding.
    return sharedCapsule(shared, QColor()).size();
}

void paintSourceIcon(QPainter &painter, const QRectF &square, const std::optional<QString> &bundleID)
{
    // Filled on first use and kept for the run. The identifier itself serves as the theme icon's
    // name; one the theme does not know is stored as a null icon, so the theme is asked once for
    // each identifier.
    static QHash<QString, QIcon> icons;
    QIcon icon;
    if (bundleID && !bundleID->isEmpty()) {
        auto it = icons.find(*bundleID);
        if (it == icons.end())
            it = icons.insert(*bundleID, QIcon::fromTheme(*bundleID));
        icon = *it;
    }
    // A missing or empty identifier and an unknown icon end in the same way, with the dashed
    // symbol, so the square is never left blank.
    if (!icon.isNull())
        icon.paint(&painter, square.toAlignedRect());
    else
        symbols::paint(painter, square, QStringLiteral("app.dashed"), Theme::textSecondary());
}

} // namespace mirvane
