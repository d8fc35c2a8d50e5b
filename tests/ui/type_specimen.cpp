// Renders the window's type for comparing font families, offscreen at two
// pixels per point, with texts the model itself makes from analysis results:
//
//   quelvo_type_specimen OUT.png [--sans F] [--mono F] [--signs F]
//       the key section of each of the 24 keys, then two whole windows, one
//       with its frequency scaled down to fit ("A=438.7"); the families are
//       Palette's unless given; --signs makes F the sans family's substitute
//       for the characters it lacks, ahead of Palette's
//   quelvo_type_specimen --keys OUT.png
//       F♯ minor and B♭ minor side by side, as the window shows them
#include "model/model.h"
#include "tests/ui/view_harness.h"
#include "ui/palette_facts.h"
#include "ui/quelvo_ui.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using quelvo::Model;
using quelvo::ResultSnapshot;

struct Options {
    QString out;
    bool keys = false;
    QString sans;
    QString mono;
    QString signs;
};

struct Key {
    int tonic;
    bool minor;
};

// What the analysis would report for this key; the alternative is the
// relative key, the tuning a little flat.
ResultSnapshot resultFor(Key key, double cents) {
    ResultSnapshot s;
    s.key = quelvo::KeyResult{key.tonic, key.minor, key.minor ? (key.tonic + 3) % 12 : (key.tonic + 9) % 12, !key.minor,
                              0.8};
    s.bpm = quelvo::BPMResult{124.0, true, 0.7};
    s.rms = 0.1f;
    s.tuningCents = cents;
    s.tuningConf = 0.6;
    s.chroma = {2.0, 1.0, 0.5, 0.2, 1.6, 0.4, 2.0, 0.3, 1.2, 1.4, 0.1, 0.8};
    return s;
}

using quelvo::test::findItem;

void forEachText(QQuickItem* at, const std::function<void(QQuickItem*)>& f) {
    if (at->inherits("QQuickText")) {
        f(at);
    }
    for (QQuickItem* child : at->childItems()) {
        forEachText(child, f);
    }
}

// One window with a model that behaves as if capture were running.
class Window {
public:
    // Shows `first` from the start, as the snapshot does: the bars then
    // stand at its values instead of rising towards them.
    Window(const Options& o, const ResultSnapshot& first) {
        m_.setSnapshotMode(true);  // activate() must not start capture
        m_.setClock([] { return 1000.0; });
        m_.setCapturing(true);
        m_.apply(first);
        ok_ = quelvo::loadContentView(view_, m_);
        if (ok_ && (!o.sans.isEmpty() || !o.mono.isEmpty())) {
            retype(o.sans, o.mono);
        }
    }
    bool ok() const { return ok_; }

    QImage show(const ResultSnapshot& s) {
        m_.apply(s);
        quelvo::settleView(view_);
        return view_.grabWindow();
    }
    // The item's rectangle in the image's pixels.
    QRect pixels(const QString& name, const QImage& image) const {
        QQuickItem* it = findItem(view_.rootObject(), name);
        if (!it) {
            return {};
        }
        const QRectF r = it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
        // The grab carries the device pixels without saying their ratio.
        const double k = double(image.width()) / view_.width();
        return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k).toAlignedRect();
    }

private:
    // Palette's families, as the title (sans) and the tempo (mono) use them,
    // replaced on every text.
    void retype(const QString& sans, const QString& mono) {
        QQuickItem* root = view_.rootObject();
        const QString paletteSans = findItem(root, QStringLiteral("title"))->property("font").value<QFont>().family();
        const QString paletteMono = findItem(root, QStringLiteral("tempo"))->property("font").value<QFont>().family();
        forEachText(root, [&](QQuickItem* text) {
            QFont f = text->property("font").value<QFont>();
            if (!sans.isEmpty() && f.family() == paletteSans) {
                f.setFamily(sans);
            } else if (!mono.isEmpty() && f.family() == paletteMono) {
                f.setFamily(mono);
            }
            text->setProperty("font", f);
        });
        quelvo::settleView(view_);
    }

    Model m_;
    QQuickView view_;
    bool ok_ = false;
};

QColor background() { return quelvo::paletteFacts().bg; }

// Images side by side, `gap` pixels apart, on the window's background().
QImage besideEachOther(const std::vector<QImage>& images, int gap) {
    int width = 0;
    int height = 0;
    for (const QImage& i : images) {
        width += i.width() + (width > 0 ? gap : 0);
        height = std::max(height, i.height());
    }
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(background());
    QPainter p(&out);
    int x = 0;
    for (const QImage& i : images) {
        QImage plain = i;
        plain.setDevicePixelRatio(1);
        p.drawImage(x, 0, plain);
        x += i.width() + gap;
    }
    return out;
}

int keysPicture(const Options& o) {
    const ResultSnapshot fSharpMinor = resultFor({6, true}, -31.77);
    const ResultSnapshot bFlatMinor = resultFor({10, true}, -5.0);
    Window sharp(o, fSharpMinor);
    Window flat(o, bFlatMinor);
    if (!sharp.ok() || !flat.ok()) {
        return 1;
    }
    const QImage a = sharp.show(fSharpMinor);
    const QImage b = flat.show(bFlatMinor);
    return besideEachOther({a, b}, 48).save(o.out) ? 0 : 1;
}

int specimen(const Options& o) {
    if (!o.signs.isEmpty() && !o.sans.isEmpty()) {
        QFont::insertSubstitution(o.sans, o.signs);
    }
    Window w(o, resultFor({0, true}, -31.77));
    if (!w.ok()) {
        return 1;
    }
    // Minor keys in the left half, majors in the right; the key section of
    // each with its Camelot badge and alternative.
    std::vector<QImage> cells;
    for (bool minor : {true, false}) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            const QImage shot = w.show(resultFor({tonic, minor}, -31.77));
            cells.push_back(shot.copy(w.pixels(QStringLiteral("keySection"), shot).adjusted(-16, -8, 16, 8)));
        }
    }
    const QImage scaledA = w.show(resultFor({10, true}, -5.0));
    const QImage whole = w.show(resultFor({6, true}, -31.77));

    const int columns = 4;
    const int cellW = cells[0].width();
    const int cellH = cells[0].height();
    const int caption = 48;
    const int gridH = cellH * int((cells.size() + columns - 1) / columns);
    QImage out(std::max(cellW * columns, scaledA.width() * 2 + 48), caption + gridH + scaledA.height(),
               QImage::Format_RGB32);
    out.fill(background());
    QPainter p(&out);
    p.setPen(QColor(200, 200, 200));
    QFont label(QStringLiteral("DejaVu Sans"));
    label.setPixelSize(24);
    p.setFont(label);
    const QString sansName = o.sans.isEmpty() ? QStringLiteral("Palette sans") : o.sans;
    const QString monoName = o.mono.isEmpty() ? QStringLiteral("Palette mono") : o.mono;
    const QString signsName = o.signs.isEmpty() ? QStringLiteral("Palette signs") : o.signs;
    p.drawText(16, 34, sansName + QStringLiteral("  ·  ") + monoName + QStringLiteral("  ·  ♯♭ from ") + signsName);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        QImage c = cells[i];
        c.setDevicePixelRatio(1);
        p.drawImage(int(i % columns) * cellW, caption + int(i / columns) * cellH, c);
    }
    QImage two = besideEachOther({scaledA, whole}, 48);
    p.drawImage(0, caption + gridH, two);
    p.end();
    return out.save(o.out) ? 0 : 1;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](QString& into) {
            if (i + 1 >= argc) {
                return false;
            }
            into = QString::fromUtf8(argv[++i]);
            return true;
        };
        if (a == "--keys") {
            o.keys = true;
        } else if (a == "--sans" || a == "--mono" || a == "--signs") {
            if (!value(a == "--sans" ? o.sans : a == "--mono" ? o.mono : o.signs)) {
                return false;
            }
        } else if (o.out.isEmpty() && !a.empty() && a[0] != '-') {
            o.out = QString::fromUtf8(a.c_str());
        } else {
            return false;
        }
    }
    return !o.out.isEmpty();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::cerr << "usage: quelvo_type_specimen OUT.png [--sans FAMILY] [--mono FAMILY] [--signs FAMILY]\n"
                     "       quelvo_type_specimen --keys OUT.png\n";
        return 2;
    }
    quelvo::prepareOffscreenRendering();
    QGuiApplication app(argc, argv);
    const int rc = o.keys ? keysPicture(o) : specimen(o);
    if (rc != 0) {
        std::cerr << "quelvo_type_specimen: could not render " << o.out.toStdString() << std::endl;
    }
    return rc;
}
