// The tray item's picture: the key alone, large, in white on a rounded dark
// badge with a light rim, so that it reads at 16–24 px on dark and light
// panels alike. The whole tray label goes to the tooltip and title.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace quelvo {

// What the badge shows of a tray label ("F♯m 11A · 124" → "F♯m"): the text
// before its first space, or the whole label when it has none.
QString badgeText(const QString& label);

// The badge drawn at side × side pixels.
QImage trayBadgeImage(const QString& label, int side);

// The badge at the sizes trays ask for, each drawn for its size.
QIcon trayBadge(const QString& label);

}  // namespace quelvo
