#include "tests/support/sway_probe.h"

#include "tests/support/qt_command.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quelvo::test {

namespace {

using namespace std::chrono_literals;

void collect(const QJsonObject& node, qint64 pid, bool floating, QList<SwayWindow>* out)
{
    if (node.value(QStringLiteral("pid")).toInteger(-1) == pid) {
        const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
        out->append({node.value(QStringLiteral("id")).toInteger(), node.value(QStringLiteral("app_id")).toString(),
                     node.value(QStringLiteral("name")).toString(), rect.value(QStringLiteral("width")).toInt(),
                     rect.value(QStringLiteral("height")).toInt(), node.value(QStringLiteral("focused")).toBool(),
                     floating});
    }
    for (const QJsonValue& child : node.value(QStringLiteral("nodes")).toArray())
        collect(child.toObject(), pid, floating, out);
    for (const QJsonValue& child : node.value(QStringLiteral("floating_nodes")).toArray())
        collect(child.toObject(), pid, true, out);
}

}  // namespace

QList<SwayWindow> swayWindowsOf(qint64 pid)
{
    QList<SwayWindow> windows;
    const QString tree = commandOutput(QStringLiteral("swaymsg -r -t get_tree"), 5s);
    if (!tree.isNull())
        collect(QJsonDocument::fromJson(tree.toUtf8()).object(), pid, false, &windows);
    return windows;
}

bool swayAnswers() { return !commandOutput(QStringLiteral("swaymsg -t get_version"), 5s).isNull(); }

bool swayCommandOn(qint64 pid, const QString& command)
{
    return !commandOutput(QStringLiteral("swaymsg '[pid=%1]' %2").arg(pid).arg(command), 5s).isNull();
}

}  // namespace quelvo::test
