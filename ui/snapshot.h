// The main window's content with fixed sample content, rendered offscreen
// into a PNG file.
#pragma once

#include <string>

namespace quelvo {

class Model;

// Writes the sample content of a named state ("listening" is the only one)
// into m's display fields, status before statusKind. False for another name.
bool stageSnapshot(Model& m, const std::string& state);

// Renders ContentView with a staged snapshot Model and writes it as PNG to
// path (replacing a file that is there), then prints "wrote " + path on
// stdout and returns 0. If the file cannot be written: nothing on stdout,
// one line on stderr with the path and the reason, returns 1. If the view
// cannot be rendered at all, nothing is written and 0 is returned.
// Needs a QGuiApplication created after prepareOffscreenRendering() (the
// image is then two pixels per point). Main thread only.
int renderSnapshot(const std::string& state, const std::string& path);

// The whole snapshot mode for main(): sets up the offscreen environment,
// creates the application object and renders. Call with no application
// object in existence.
int runSnapshot(int argc, char** argv, const std::string& state, const std::string& path);

}  // namespace quelvo
