// Window content in Qt Quick: the QML module "Quelvo" (ContentView and its
// components) and what a host needs to show it.
#pragma once

class QQuickView;
class QString;

namespace quelvo {

class Model;

// Offscreen platform, two device pixels per point and the software scene
// graph. Call before the QGuiApplication exists: Qt reads these once.
void prepareOffscreenRendering();

// Makes the Quelvo module and the Model type ("import Quelvo.Model", for
// Model.Listening and friends) known to QML. Call before a view is loaded
// (loadContentView does); later calls do nothing.
void registerQuelvoTypes();

// Loads a component of the Quelvo module (e.g. "ContentView.qml") into view,
// sized to its content, with m as its required property "m". On failure
// prints the QML errors on stderr and returns false. The view keeps a pointer
// to m: m must outlive it.
bool loadQmlView(QQuickView& view, Model& m, const QString& file);

// The window content alone, as the snapshot and the view tests show it.
bool loadContentView(QQuickView& view, Model& m);

// Brings the view up to date at once instead of at its next frame: the
// updates the view defers after model changes, the layout of its rows and
// columns and its resize to the content. For rendering without an event
// loop running (the snapshot) and for tests.
void settleView(QQuickView& view);

}  // namespace quelvo
