// The tray badge: the key alone, readable at the sizes trays use, on dark and
// light panels alike.
#include "ui/tray_badge.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quelvo {
namespace {

TEST(TrayBadge, ShowsTheKeyOfTheLabel) {
    const struct {
        const char* label;
        const char* badge;
    } cases[] = {
        {"F\u266Fm 11A \u00B7 124", "F\u266Fm"},
        {"B\u266D 6B \u00B7 98", "B\u266D"},
        {"Am \u00B7 \u2026", "Am"},
        {"\u266A \u2014", "\u266A"},
        {"C", "C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(badgeText(QString::fromUtf8(c.label)), QString::fromUtf8(c.badge)) << c.label;
    }
}

// Contrast ratio of two colours (WCAG's definition).
double luminance(QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A badge that is opaque, dark, with large white text on it looks the same on
// any panel, dark or light.
TEST(TrayBadge, TheKeyIsLargeWhiteOnAnOpaqueDarkBadge) {
    const QColor white(Qt::white);
    for (const int side : {16, 22, 24}) {
        for (const char* key : {"F\u266Fm", "B\u266Dm", "Am", "\u266A"}) {
            SCOPED_TRACE(testing::Message() << side << " px, " << key);
            const QImage badge = trayBadgeImage(QString::fromUtf8(key) + QStringLiteral(" 11A \u00B7 124"), side)
                                     .convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(badge.size(), QSize(side, side));
            int opaque = 0;
            int left = side, right = -1, top = side, bottom = -1;
            std::vector<double> fill;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const QColor c = badge.pixelColor(x, y);
                    if (c.alpha() < 250) {
                        continue;
                    }
                    ++opaque;
                    if (contrast(c, white) < 2.0) {  // text, or its antialiased core
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    } else {
                        fill.push_back(contrast(c, white));
                    }
                }
            }
            // Only the rounded corners let the panel through.
            EXPECT_GE(opaque, side * side * 85 / 100);
            ASSERT_GE(right, 0) << "no text";
            // Large: at least half the badge across or high.
            EXPECT_GE(std::max(right - left + 1, bottom - top + 1), side / 2);
            // Most of what is not text is dark enough for white text on it.
            ASSERT_FALSE(fill.empty());
            std::nth_element(fill.begin(), fill.begin() + fill.size() / 2, fill.end());
            EXPECT_GE(fill[fill.size() / 2], 7.0);
        }
    }
}

}  // namespace
}  // namespace quelvo
