/*
 * Writes the stored history to a stream, as raw JSON lines or as dated text for people.
 */
#include "tracks/history_print.h"

#include "tracks/history.h"

namespace quelvo {

int printHistory(std::ostream& out, bool json) {
    const HistoryFile file;
    if (json) {
        for (const QByteArray& line : file.lines()) {
            out << line.toStdString() << '\n';
        }
        return 0;
    }
    for (const HistoryEntry& e : file.read()) {
        QString line =
            e.start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("  ") + recentLine(e);
        // Without a title, recentLine() already shows the artist as the name, and the brackets
        // would repeat it.
        if (!e.artist.isEmpty() && !e.title.isEmpty()) {
            line += QStringLiteral("  (") + e.artist.simplified() + QStringLiteral(")");
        }
        out << line.toStdString() << '\n';
    }
    return 0;
}

}  // namespace quelvo
