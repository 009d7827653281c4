#pragma once

// The icons the views name, mapped onto the bundled line icons and tinted when drawn.

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace brevant {

class IconDrawing;

class Icons {
public:
    // The bundled icon `:/brevant/icons/<file>.svg`, read once and kept; empty if there is none.
    static const IconDrawing& bundled(const QString& file);
    // Any bundled picture by its resource path, read once and kept; empty if there is none.
    static const IconDrawing& resource(const QString& path);

    // The bundled file (without ".svg") that stands for an icon name; empty for an unknown name.
    static QString fileFor(const QString& name);
    // The icon tinted in `color`, `size` device-independent pixels square, cached.
    static QPixmap pixmap(const QString& name, double size, const QColor& color,
                          qreal devicePixelRatio = 1.0);
    // Draws the icon centred in `rect`, `size` pixels square.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, double size,
                      const QColor& color);
};

} // namespace brevant
