/*
 * Lays a text out to learn which face and glyph Qt draws, then fills that glyph's outline into an
 * alpha image to total its coverage.
 */
#include "tests/ui/type_probe.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace quelvo::test {

Face faceDrawing(const QFont& font, const QString& text, int at) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    Face face;
    const QList<QGlyphRun> runs = layout.glyphRuns(at, 1);
    // Without a glyph the default Face goes back: glyph 0, weight -1.
    if (runs.isEmpty() || runs.first().glyphIndexes().isEmpty()) {
        return face;
    }
    face.font = runs.first().rawFont();
    face.glyph = runs.first().glyphIndexes().first();
    face.family = face.font.familyName();
    face.style = face.font.styleName();
    face.weight = QFontDatabase::weight(face.family, face.style);
    return face;
}

double ink(const Face& face) {
    const QPainterPath path = face.font.pathForGlyph(face.glyph);
    const QRect box = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    if (box.isEmpty()) {
        return 0;
    }
    QImage image(box.size(), QImage::Format_Alpha8);
    image.fill(0);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Glyph outlines sit around the baseline origin, often at negative y, so the box's corner is
    // moved to the image's.
    p.translate(-box.topLeft());
    p.fillPath(path, Qt::black);
    p.end();
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            sum += line[x];
        }
    }
    // Coverage runs from 0 to 255 per pixel: two full pixels and one at 51 give 561 / 255 = 2.2.
    return sum / 255.0;
}

}  // namespace quelvo::test
