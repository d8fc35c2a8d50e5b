// A ContentView loaded offscreen around its own Model, with lookups of the
// view's items by objectName.
#pragma once

#include "model/model.h"

#include <QColor>
#include <QQuickItem>
#include <QQuickView>
#include <QRectF>
#include <QString>

#include <ostream>

#include <gtest/gtest.h>

namespace quelvo::test {

// The item with this objectName at or below `at`, depth-first; nullptr when
// there is none.
QQuickItem* findItem(QQuickItem* at, const QString& name);

class ViewHarness {
public:
    enum class Content { Fresh, Snapshot };

    // Fresh: a model as constructed. Snapshot: snapshot mode and the staged
    // "listening" content, as the snapshot renders it.
    explicit ViewHarness(Content content = Content::Fresh);

    Model m;
    QQuickView view;

    bool loaded() const { return loaded_; }
    QQuickItem* root() const { return view.rootObject(); }
    // The item with this objectName, searched depth-first below `under`
    // (the root by default); nullptr, with a test failure, when missing.
    QQuickItem* item(const QString& name, QQuickItem* under = nullptr) const;
    // Any QObject below the root (popups, menu items).
    QObject* object(const QString& name) const;
    // Geometry in window coordinates (points).
    QRectF rect(const QString& name) const;
    QRectF rect(QQuickItem* it) const;
    // Lets the view catch up with model changes (see settleView).
    void settle();

private:
    bool loaded_ = false;
};

inline void PrintTo(ViewHarness::Content c, std::ostream* os) {
    *os << (c == ViewHarness::Content::Fresh ? "fresh model" : "snapshot content");
}

// Equality of colours at 8 bits per channel, with a readable failure.
::testing::AssertionResult sameColor(const QColor& actual, const QColor& expected);

// The colours the view must use.
namespace colors {
inline QColor rgb(double r, double g, double b, double a = 1.0) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
inline const QColor bg = rgb(0.067, 0.071, 0.086);
inline const QColor card = rgb(0.094, 0.098, 0.118);
inline const QColor stroke = rgb(1, 1, 1, 0.08);
inline const QColor dim = rgb(0.58, 0.58, 0.58);
inline const QColor faint = rgb(0.42, 0.42, 0.42);
inline const QColor purple = rgb(0.6, 0.56, 1.0);
inline const QColor purpleBg = rgb(0.17, 0.16, 0.29);
inline const QColor barTop = rgb(0.56, 0.51, 0.98);
inline const QColor barBottom = rgb(0.34, 0.30, 0.68);
inline const QColor teal = rgb(0.37, 0.86, 0.75);
inline const QColor grey70 = rgb(0.7, 0.7, 0.7);
inline const QColor white = QColor(Qt::white);
inline const QColor orange = QColor(255, 165, 0);
}  // namespace colors

}  // namespace quelvo::test
