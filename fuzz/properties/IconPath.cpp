// The kit's reader of icon files and path data: whatever the text, every point it yields is
// finite and within reach of the rasteriser, the number of elements stays proportional to the
// text, and a path written back out in full precision reads back the same.

#include "IconDrawing.h"
#include "Property.h"

#include <cmath>

namespace brevant::fuzz {

namespace {

// The reader takes coordinates up to 1e7; arcs may put control points somewhat beyond.
constexpr double kReach = 1e9;

bool reachable(double v) {
    return std::isfinite(v) && std::abs(v) <= kReach;
}

void checkPath(const QPainterPath& path, qsizetype textSize) {
    // An arc, the costliest command, is a move and at most four cubic segments.
    FUZZ_REQUIRE(path.elementCount() <= 13 * (textSize + 1));
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        FUZZ_REQUIRE(reachable(e.x) && reachable(e.y));
    }
}

QByteArray number(double v) {
    return QByteArray::number(v, 'g', 17);
}

// The path as absolute moves, lines and cubics: what the reader makes of every command.
QByteArray written(const QPainterPath& path) {
    QByteArray out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement)
            out += 'M';
        else if (e.type == QPainterPath::LineToElement)
            out += 'L';
        else if (e.type == QPainterPath::CurveToElement)
            out += 'C';
        else
            out += ' ';
        out += number(e.x) + ' ' + number(e.y);
    }
    return out;
}

bool withinReader(const QPainterPath& path) {
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (std::abs(e.x) > 1e7 || std::abs(e.y) > 1e7)
            return false;
    }
    return true;
}

void checkPathData(QByteArrayView input) {
    const QString text = QString::fromLatin1(input);
    const QPainterPath path = IconDrawing::parsePathData(text);
    checkPath(path, text.size());
    if (path.isEmpty() || !withinReader(path))
        return;
    const QPainterPath again = IconDrawing::parsePathData(QString::fromLatin1(written(path)));
    FUZZ_REQUIRE(again.elementCount() == path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element a = path.elementAt(i);
        const QPainterPath::Element b = again.elementAt(i);
        FUZZ_REQUIRE(a.type == b.type && a.x == b.x && a.y == b.y);
    }
}

void checkFile(QByteArrayView input) {
    const IconDrawing drawing = IconDrawing::parse(input);
    const QRectF box = drawing.viewBox();
    FUZZ_REQUIRE(std::isfinite(box.x()) && std::isfinite(box.y()) && std::isfinite(box.width()) &&
                 std::isfinite(box.height()));
    for (const IconDrawing::Shape& shape : drawing.shapes()) {
        FUZZ_REQUIRE(!shape.path.isEmpty());
        checkPath(shape.path, input.size());
    }
}

} // namespace

// The first byte chooses: path data alone, or a whole icon file.
void checkIconPath(QByteArrayView input) {
    if (input.isEmpty())
        return;
    if (input[0] & 1)
        checkFile(input.sliced(1));
    else
        checkPathData(input.sliced(1));
}

} // namespace brevant::fuzz
