#pragma once

// Qt strings in GoogleTest messages as text rather than as bytes (found by
// argument-dependent lookup, so in Qt's namespace: the global one).
#include <QString>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
