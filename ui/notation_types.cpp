/*
 * Copies the notation library's name table, in its own order, into strings QML can read.
 */
#include "ui/notation_types.h"

#include "notation/notation.h"

namespace quelvo {

QStringList NotationNames::noteNames() {
    QStringList names;
    for (std::string_view n : NOTE_NAMES) {
        names << QString::fromUtf8(n.data(), qsizetype(n.size()));
    }
    return names;
}

}  // namespace quelvo
