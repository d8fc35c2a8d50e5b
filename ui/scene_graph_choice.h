// Which scene graph backend draws the window.
#pragma once

#include <QString>

namespace quelvo {

// Picks Qt Quick's software scene graph where OpenGL is itself only a
// software rasteriser (Mesa's llvmpipe, softpipe or swrast, as on a machine
// without a GPU or a virtual display): there the software scene graph
// redraws only what changed, while OpenGL redraws the whole window every
// frame on the CPU. A backend asked for in the environment (QT_QUICK_BACKEND,
// QSG_RHI_BACKEND) is left alone. Call after the application object exists
// and before the first window. Returns what it chose and why, for the log.
QString chooseSceneGraph();

// Whether an OpenGL renderer string names a software rasteriser.
bool isSoftwareRasterizer(const QString& glRenderer);

}  // namespace quelvo
