/*
 * Turns symbol names into tinted pixmaps and icons. A name is looked up in a table read once from
 * the bundled resources; the SVG it leads to has its colour word replaced, is rendered at the
 * wanted pixel size, and the result goes into a cache. Direct painting and the icon engine both
 * end in pixmap(), so they share that cache. The source and pixmap caches have no lock, so drawing
 * has to stay on the GUI thread.
 */
#include "Views/Shared/Symbols.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <mutex>

// Q_INIT_RESOURCE declares an external function where it stands, so this wrapper must stay outside
// every namespace; inside one, the linker would look for the wrong name.
static void initIconResources()
{
    Q_INIT_RESOURCE(Icons);
}

namespace mirvane::symbols {

namespace {

// Symbol name -> Tabler file name, read once from the bundled table.
const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> map = [] {
        initIconResources();
        QHash<QString, QString> result;
        QFile file(QStringLiteral(":/mirvane/symbols/symbols.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return result;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &raw : lines) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            // simplified() folds runs of spaces and tabs into one space, so aligned columns still
            // split into two fields. Lines with any other field count are skipped, and for a
            // repeated name the later line wins.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 2)
                result.insert(QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]));
        }
        return result;
    }();
    return map;
}

// The SVG text of a Tabler file, its strokes in the given colour.
QByteArray tintedSvg(const QString &file, const QColor &color)
{
    static QHash<QString, QByteArray> sources;
    auto it = sources.find(file);
    if (it == sources.end()) {
        QFile f(QStringLiteral(":/mirvane/symbols/") + file + QStringLiteral(".svg"));
        // A file that cannot be opened is stored as empty text, so it is not tried again; render()
        // then falls back to its circle.
        it = sources.insert(file, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    QByteArray svg = *it;
    // HexRgb leaves out the alpha, which render() applies afterwards to the finished image.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return svg;
}

QPixmap render(const QString &name, const QColor &color, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const auto file = table().constFind(name);
    QSvgRenderer renderer;
    if (file != table().constEnd() && renderer.load(tintedSvg(*file, color))) {
        renderer.render(&p, QRectF(0, 0, pixels, pixels));
    } else {
        // At 24 pixels the pen is 2 wide and the circle fills the square from 6 to 18; below 12
        // pixels the pen stays at 1.
        QPen pen(color, std::max(1.0, pixels / 12.0));
        p.setPen(pen);
        p.drawEllipse(QRectF(pixels * 0.25, pixels * 0.25, pixels * 0.5, pixels * 0.5));
    }
    p.end();
    // The colour's alpha applies to the whole drawing, not per stroke.
    if (color.alpha() < 255) {
        QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter f(&faded);
        f.setOpacity(color.alphaF());
        f.drawImage(0, 0, image);
        f.end();
        image = faded;
    }
    return QPixmap::fromImage(image);
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color)
        : m_name(std::move(name))
        , m_color(color)
    {
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        symbols::paint(*painter, rect, m_name, mode == QIcon::Disabled ? QColor(255, 255, 255, 92) : m_color);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        return symbols::pixmap(m_name, mode == QIcon::Disabled ? QColor(255, 255, 255, 92) : m_color,
            std::min(size.width(), size.height()));
    }
    // The caller owns the copy; QIcon asks for one when a shared icon has to detach.
    QIconEngine *clone() const override { return new SymbolIconEngine(m_name, m_color); }

private:
    QString m_name;
    QColor m_color;
};

} // namespace

QStringList names()
{
    QStringList list = table().keys();
    list.sort();
    return list;
}

bool contains(const QString &name)
{
    return table().contains(name);
}

QString resourcePath(const QString &name)
{
    const auto file = table().constFind(name);
    return file == table().constEnd() ? QString()
                                      : QStringLiteral(":/mirvane/symbols/") + *file + QStringLiteral(".svg");
}

QPixmap pixmap(const QString &name, const QColor &color, qreal size, qreal devicePixelRatio)
{
    const int pixels = std::max(1, int(std::lround(size * devicePixelRatio)));
    const QString key = name + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|')
        + QString::number(pixels);
    // Painting happens on the GUI thread only; the cache needs no lock.
    static QCache<QString, QPixmap> cache(4 * 1024 * 1024);
    if (const QPixmap *hit = cache.object(key))
        return *hit;
    QPixmap pm = render(name, color, pixels);
    pm.setDevicePixelRatio(devicePixelRatio);
    // The cost is the pixmap's bytes, so 256 symbols of 64 × 64 pixels (16384 bytes each) fill the
    // 4 MiB. The cap of 1 MiB matters because QCache refuses an entry that costs more than its
    // whole limit.
    cache.insert(key, new QPixmap(pm), int(std::min<qint64>(pm.width() * pm.height() * 4, 1 << 20)));
    return pm;
}

void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color)
{
    const qreal side = std::min(rect.width(), rect.height());
    // Without this an empty rect would still ask for a pixmap, which is at least one pixel wide.
    if (side <= 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, color, side, dpr);
    // A 20 × 16 rect at pixel ratio 2 gives side 16, a 32-pixel pixmap and a target starting 2
    // points in from the left.
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
}

QIcon icon(const QString &name, const QColor &color)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, color));
}

} // namespace mirvane::symbols
