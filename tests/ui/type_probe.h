// What draws a text: the font face Qt picks for a character of it, and how
// much ink a glyph lays down. For checking the type a view resolves.
#pragma once

#include <QFont>
#include <QRawFont>
#include <QString>

namespace quelvo::test {

struct Face {
    QRawFont font;
    quint32 glyph = 0;
    QString family;
    QString style;
    // The face's own weight, from the font database (QRawFont reports the
    // weight asked for, also when a regular face stands in for it).
    int weight = -1;
};

// The face and glyph that draw text[at] in font, fallbacks included.
Face faceDrawing(const QFont& font, const QString& text, int at);

// The glyph's area in square pixels, at the face's size.
double ink(const Face& face);

}  // namespace quelvo::test
