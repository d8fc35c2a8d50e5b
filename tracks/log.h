// The log category of track following and the history:
// QT_LOGGING_RULES="quelvo.tracks.debug=true" shows the players' changes;
// warnings (a history that cannot be written) are on by default.
#pragma once

#include <QLoggingCategory>

namespace quelvo {

Q_DECLARE_LOGGING_CATEGORY(lcTracks)

}  // namespace quelvo
