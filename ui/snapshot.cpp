#include "ui/snapshot.h"

#include "model/model.h"
#include "ui/quelvo_ui.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickView>
#include <QSaveFile>

#include <iostream>

namespace quelvo {

bool stageSnapshot(Model& m, const std::string& state) {
    if (state != "listening") {
        return false;
    }
    Display d;
    d.keyText = QStringLiteral("F#m");
    d.camelotText = QStringLiteral("11A");
    d.altText = QStringLiteral("alt: A \u00B7 11B");
    d.bpmValue = QStringLiteral("124");
    d.bpmStable = true;
    d.tuneHz = QStringLiteral("432");
    d.tuneCentsText = QStringLiteral("\u221231.8 cents");
    d.tuneSub = QStringLiteral("F#m \u221232\u00A2  =  Fm +68\u00A2");
    d.status = QStringLiteral("Listening");
    d.statusKind = StatusKind::Listening;
    d.chroma = {0.55, 0.9, 0.5, 0.35, 0.8, 0.3, 1.0, 0.45, 0.7, 0.85, 0.25, 0.6};
    d.scale = {6, 8, 9, 11, 1, 2, 4};
    m.setDisplay(d);
    return true;
}

namespace {

// A write that fails names the file and the reason in one line.
int writeFailed(const std::string& path, const QString& reason) {
    std::cerr << "quelvo: cannot write " << path << ": " << reason.toStdString() << std::endl;
    return 1;
}

}  // namespace

int renderSnapshot(const std::string& state, const std::string& path) {
    registerQuelvoTypes();

    Model m;
    // Before the view sees it: activate() must not start capture.
    m.setSnapshotMode(true);
    if (!stageSnapshot(m, state)) {
        return 0;
    }

    QQuickView view;
    if (!loadContentView(view, m)) {
        return 0;
    }
    settleView(view);

    const QImage image = view.grabWindow();
    if (image.isNull()) {
        return 0;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return 0;
    }

    QSaveFile file(QFile::decodeName(path.c_str()));
    // Unbuffered, so a full disk fails a write with the system's reason; a
    // buffered write would fail later, in commit(), without one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return writeFailed(path, file.errorString());
    }
    // A short write carries no reason; the next attempt fails with it.
    for (qint64 done = 0; done < png.size();) {
        const qint64 n = file.write(png.constData() + done, png.size() - done);
        if (n <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return writeFailed(path, reason);
        }
        done += n;
    }
    if (!file.commit()) {
        return writeFailed(path, file.errorString());
    }
    std::cout << "wrote " << path << std::endl;
    return 0;
}

namespace {

QtMessageHandler defaultHandler = nullptr;

// Without a desktop session (root in CI) Qt notes a missing runtime
// directory; that is normal here and would muddle the one-line report.
void withoutSessionNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths: "))) {
        return;
    }
    if (defaultHandler) {
        defaultHandler(type, context, message);
    } else {
        std::cerr << qFormatLogMessage(type, context, message).toStdString() << std::endl;
    }
}

}  // namespace

int runSnapshot(int argc, char** argv, const std::string& state, const std::string& path) {
    prepareOffscreenRendering();
    defaultHandler = qInstallMessageHandler(withoutSessionNotices);
    QGuiApplication app(argc, argv);
    return renderSnapshot(state, path);
}

}  // namespace quelvo
