/*
 * Makes a short-lived OpenGL context on an offscreen surface, reads its renderer string and from
 * it either forces the software scene graph or leaves Qt's default. A backend set in the
 * environment returns before a context is made. The string is lowercased first, so "LLVMpipe"
 * matches "llvmpipe" wherever it stands in it.
 */
#include "ui/scene_graph_choice.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace quelvo {

bool isSoftwareRasterizer(const QString& glRenderer) {
    const QString r = glRenderer.toLower();
    return r.contains(QStringLiteral("llvmpipe")) || r.contains(QStringLiteral("softpipe")) ||
           r.contains(QStringLiteral("swrast")) || r.contains(QStringLiteral("software rasterizer"));
}

QString chooseSceneGraph() {
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        return QStringLiteral("as the environment asks");
    }
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    QString renderer;
    if (context.create() && context.makeCurrent(&surface)) {
        // A null from glGetString becomes an empty string, which takes the same software branch as
        // a context that could not be made.
        renderer = QString::fromLatin1(reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
        context.doneCurrent();
    }
    if (renderer.isEmpty()) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return QStringLiteral("software: no OpenGL");
    }
    if (isSoftwareRasterizer(renderer)) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return QStringLiteral("software: OpenGL is a software rasteriser (") + renderer + QStringLiteral(")");
    }
    return QStringLiteral("default: OpenGL on ") + renderer;
}

}  // namespace quelvo
