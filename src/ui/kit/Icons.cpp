/*
 * Maps the icon names the views use onto bundled icon files, reads each file once into an
 * IconDrawing kept for the life of the process, and turns a name into a tinted pixmap cached by
 * name, size, colour and pixel ratio. paint asks pixmap for the image. pixmap looks the file up
 * through fileFor, falling back to question-circle, and paints it in black through renderInto. It
 * then recolours everything painted with a SourceIn fill. A few names draw a letter or a smaller
 * icon over the circle file.
 */
#include "Icons.h"

#include "IconDrawing.h"
#include "Theme.h"

#include <QFile>
#include <QHash>
#include <QPainter>

#include <cmath>
#include <unordered_map>

namespace brevant {

namespace {

struct Mapping {
    const char* name;
    const char* file;
};

// fileFor scans this table in order and takes the first entry whose name matches. The names mapped
// to "circle" get their inner mark from renderInto, not from the file.
constexpr Mapping kMappings[] = {
    {"server.rack", "hdd-rack"},
    {"folder", "folder"},
    {"gearshape", "gear"},
    {"gearshape.2", "gear-wide-connected"},
    {"globe", "globe"},
    {"network", "diagram-3"},
    {"cylinder", "database"},
    {"cylinder.fill", "database-fill"},
    {"chevron.left.forwardslash.chevron.right", "code-slash"},
    {"envelope", "envelope"},
    {"envelope.badge", "envelope-exclamation"},
    {"questionmark.circle", "question-circle"},
    {"exclamationmark.triangle", "exclamation-triangle"},
    {"play.fill", "play-fill"},
    {"stop.fill", "stop-fill"},
    {"arrow.up.right.square", "box-arrow-up-right"},
    {"doc.text", "file-earmark-text"},
    {"plus", "plus-lg"},
    {"folder.badge.plus", "folder-plus"},
    {"lock.shield", "shield-lock"},
    {"trash", "trash3"},
    {"arrow.triangle.branch", "git"},
    {"square.and.arrow.down.on.square", "box-arrow-in-down"},
    {"externaldrive.badge.timemachine", "clock-history"},
    {"terminal", "terminal"},
    {"chevron.right", "chevron-right"},
    {"exclamationmark.circle", "exclamation-circle"},
    {"checkmark.circle", "check-circle"},
    {"xmark", "x-lg"},
    {"arrow.down.circle", "arrow-down-circle"},
    {"plus.circle", "plus-circle"},
    {"eye", "eye"},
    {"doc.on.doc", "files"},
    {"tools", "tools"},
    // Drawn: a circle with a letter or a glyph inside.
    {"w.circle", "circle"},
    {"l.circle", "circle"},
    {"d.circle", "circle"},
    {"trash.circle", "circle"},
};

// Paints in black, because the caller tints afterwards. An eight-character name ending in
// ".circle" is one letter plus the suffix, as in "w.circle", and gets that letter uppercased at
// 55% of the size. "trash.circle" gets trash3 inset by 27% on each side: for size 20, an inset of
// 5.4 and a box of 9.2.
void renderInto(QPainter& p, const QString& name, const QString& file, double size) {
    Icons::bundled(file).paint(p, QRectF(0, 0, size, size));
    if (name.size() == 8 && name.endsWith(QStringLiteral(".circle")) &&
        name != QStringLiteral("trash.circle")) {
        QFont f = Theme::font(size * 0.55, QFont::DemiBold);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, name.left(1).toUpper());
    } else if (name == QStringLiteral("trash.circle")) {
        const double inset = size * 0.27;
        Icons::bundled(QStringLiteral("trash3"))
            .paint(p, QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
    }
}

} // namespace

const IconDrawing& Icons::bundled(const QString& file) {
    return resource(QStringLiteral(":/brevant/icons/%1.svg").arg(file));
}

// A file that cannot be opened still stores an empty drawing, so a bad path is tried only once.
// The returned references stay valid as entries are added, since unordered_map never moves its
// elements. Theme::ensureAssets runs only on a cache miss, before the file is opened.
const IconDrawing& Icons::resource(const QString& path) {
    // Owned here, so the drawings go with the process's statics.
    static std::unordered_map<QString, IconDrawing> drawings;
    if (const auto it = drawings.find(path); it != drawings.end())
        return it->second;
    Theme::ensureAssets();
    IconDrawing drawing;
    QFile source(path);
    if (source.open(QIODevice::ReadOnly))
        drawing = IconDrawing::parse(source.readAll());
    return drawings.emplace(path, std::move(drawing)).first->second;
}

QString Icons::fileFor(const QString& name) {
    for (const auto& m : kMappings)
        if (name == QLatin1StringView(m.name))
            return QString::fromLatin1(m.file);
    return {};
}

// The key joins all four inputs with "|", so each distinct size, colour or ratio gets its own
// pixmap. Nothing is ever evicted.
QPixmap Icons::pixmap(const QString& name, double size, const QColor& color, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(name).arg(size).arg(color.rgba()).arg(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.cend())
        return *it;
    QString file = fileFor(name);
    if (file.isEmpty())
        file = QStringLiteral("question-circle");
    // Physical pixels, at least 1: size 16 at ratio 1.5 gives 24.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pm(pixels, pixels);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(devicePixelRatio, devicePixelRatio);
        renderInto(p, name, file, size);
        // Tint: keep the shape, replace its colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(0, 0, size, size), color);
    }
    // With the ratio set, the pixmap draws at `size` logical pixels rather than at `pixels`.
    pm.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, pm);
    return pm;
}

void Icons::paint(QPainter& painter, const QRectF& rect, const QString& name, double size,
                  const QColor& color) {
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, size, color, dpr);
    // On whole device pixels: a pixmap drawn between them is resampled and blurs.
    const QPointF topLeft =
        painter.transform().map(QPointF(rect.center().x() - size / 2, rect.center().y() - size / 2));
    // Rounded in device pixels and then mapped back: x 10.3 at ratio 2 gives round(20.6) = 21,
    // which is 10.5.
    const QPointF snapped(std::round(topLeft.x() * dpr) / dpr, std::round(topLeft.y() * dpr) / dpr);
    painter.drawPixmap(painter.transform().inverted().map(snapped), pm);
}

} // namespace brevant
