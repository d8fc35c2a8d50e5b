#include "ui/tray_badge.h"

#include "ui/palette_facts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quelvo {

QString badgeText(const QString& label) {
    const int space = label.indexOf(u' ');
    return space > 0 ? label.left(space) : label;
}

QImage trayBadgeImage(const QString& label, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From 20 to 31 px grey antialiased edges are most of a glyph and whole
    // white pixels read better; below that there are too few pixels for
    // whole ones to draw a "♯".
    const bool crisp = side >= 20 && side < 32;
    p.setRenderHint(QPainter::TextAntialiasing, !crisp);

    // A thin rim sets the badge off a panel of its own colour.
    const qreal rim = qMax<qreal>(1.0, side / 24.0);
    const QRectF badge = QRectF(0, 0, side, side).adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2);
    QPainterPath path;
    path.addRoundedRect(badge, side * 0.2, side * 0.2);
    // The window's background and accent, so the badge looks like the window.
    p.fillPath(path, paletteFacts().bg);
    p.setPen(QPen(paletteFacts().purple, rim));
    p.drawPath(path);

    // As large as fits inside the rim; narrowed a little, since three
    // characters ("F♯m") have to share a badge as wide as it is tall.
    const QString text = badgeText(label);
    const QRectF room = badge.adjusted(rim + 0.5, rim, -rim - 0.5, -rim);
    // The window's own type, whose bold ♯ and ♭ read at this size.
    QFont font(paletteFacts().sans);
    font.setBold(true);
    font.setStretch(QFont::SemiCondensed);
    font.setHintingPreference(QFont::PreferFullHinting);
    if (crisp) {
        font.setStyleStrategy(QFont::NoAntialias);
    }
    font.setPixelSize(100);
    const QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
    if (!ink.isEmpty()) {
        const qreal scale = qMin(room.width() / ink.width(), room.height() * 0.8 / ink.height());
        font.setPixelSize(qMax(1, int(100 * scale)));
    }
    p.setFont(font);
    p.setPen(Qt::white);
    // Centred on the ink, not on the line box, so that "♪" and "F♯m" sit alike.
    const QRectF tight = QFontMetricsF(font).tightBoundingRect(text);
    p.drawText(room.center() - tight.center(), text);
    p.end();
    return image;
}

QIcon trayBadge(const QString& label) {
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128}) {
        icon.addPixmap(QPixmap::fromImage(trayBadgeImage(label, side)));
    }
    return icon;
}

}  // namespace quelvo
