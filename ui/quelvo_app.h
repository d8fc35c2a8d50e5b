// The application as the user knows it: the main window and the tray item
// on one model, one instance per session.
#pragma once

namespace quelvo {

// The plain start: returns the application's exit status. Without a display
// it prints a one-line reason and returns 1.
int runApp(int argc, char** argv);

}  // namespace quelvo
