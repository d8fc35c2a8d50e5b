/*
 * Runs swaymsg to read sway's layout tree and to send commands to the windows of one process. The
 * tree is JSON with nodes inside nodes, walked from the root down, and the process id picks the
 * windows out of it.
 */
#include "tests/support/sway_probe.h"

#include "tests/support/command.h"
#include "tests/support/qt_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quelvo::test {

namespace {

void collect(const QJsonObject& node, qint64 pid, bool floating, QList<SwayWindow>* out) {
    // Nodes without a pid, such as workspaces, read as -1 and are passed over, but their children
    // are still searched.
    if (node.value(QStringLiteral("pid")).toInteger(-1) == pid) {
        const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
        out->append({node.value(QStringLiteral("id")).toInteger(), node.value(QStringLiteral("app_id")).toString(),
                     node.value(QStringLiteral("name")).toString(), rect.value(QStringLiteral("width")).toInt(),
                     rect.value(QStringLiteral("height")).toInt(), node.value(QStringLiteral("focused")).toBool(),
                     floating});
    }
    // Tiled children inherit the flag, so a window inside a floating container counts as floating
    // too.
    for (const QJsonValue& child : node.value(QStringLiteral("nodes")).toArray())
        collect(child.toObject(), pid, floating, out);
    for (const QJsonValue& child : node.value(QStringLiteral("floating_nodes")).toArray())
        collect(child.toObject(), pid, true, out);
}

}  // namespace

QList<SwayWindow> swayWindowsOf(qint64 pid) {
    QList<SwayWindow> windows;
    const CommandResult tree = runCommand("swaymsg -r -t get_tree", 5, processPendingEvents);
    if (tree.status == 0)
        collect(QJsonDocument::fromJson(QByteArray::fromStdString(tree.out)).object(), pid, false, &windows);
    return windows;
}

bool swayAnswers() { return runCommand("swaymsg -t get_version", 5, processPendingEvents).status == 0; }

bool swayCommandOn(qint64 pid, const QString& command) {
    // The quotes keep the shell from reading the brackets as a pattern; command itself is split by
    // the shell. For process 42 and "kill" this runs swaymsg '[pid=42]' kill.
    const QString line = QStringLiteral("swaymsg '[pid=%1]' %2").arg(pid).arg(command);
    return runCommand(line.toStdString(), 5, processPendingEvents).status == 0;
}

}  // namespace quelvo::test
