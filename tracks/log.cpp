/*
 * Defines the category that the track code logs under.
 */
#include "tracks/log.h"

namespace quelvo {

Q_LOGGING_CATEGORY(lcTracks, "quelvo.tracks")

}  // namespace quelvo
