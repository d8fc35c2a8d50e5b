// Keeps the window that shows the content in step with the model's onTop:
// it stays on top of other windows while onTop is set.
#pragma once

class QWindow;

namespace quelvo {

// Sets the stay-on-top hint when it differs: re-setting unchanged flags makes
// some window systems remap the window, and the same level again must have no
// visible effect.
void configureWindow(QWindow& window, bool onTop);

}  // namespace quelvo
