/*
 * Questions the tray watcher and a tray item through busctl, reading the replies as JSON, and
 * sends the item the calls for an activation or a menu click. The way in is from the registered
 * entries to the one whose bus name belongs to a given process, then to that item's menu path and
 * the menu behind it. The busctl runs handle pending Qt events while they wait, so an item in this
 * process can answer. A failed query becomes a null value, which reads as an empty string or list
 * further on.
 */
#include "tests/support/sni_probe.h"

#include "tests/support/command.h"
#include "tests/support/qt_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quelvo::test {

namespace {

// Quotes a word for the shell. A quote inside closes the string, adds an escaped quote and opens
// it again: a'b becomes 'a'\''b'.
QString quoted(const QString& s) {
    QString q = s;
    q.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + q + u'\'';
}

// busctl --user ARGS with JSON output: the reply's "data", or null.
QJsonValue busctl(const QString& args) {
    const CommandResult r = runCommand("busctl --user --json=short " + args.toStdString(), 5, processPendingEvents);
    if (r.status != 0) return QJsonValue();
    // Output that is no JSON object gives an undefined value instead of a null one; the
    // conversions used on the result treat both alike.
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object().value(QStringLiteral("data"));
}

// busctl --user call ARGS: whether the call went through.
bool busctlCall(const QString& args) {
    return runCommand("busctl --user call " + args.toStdString(), 5, processPendingEvents).status == 0;
}

qint64 pidOfService(const QString& service) {
    const QJsonValue data =
        busctl(QStringLiteral("call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus "
                              "GetConnectionUnixProcessID s ") +
               quoted(service));
    // The data of a method reply is the array of its output arguments, here just the process id. A
    // failure gives -1, which matches no real process.
    return data.isArray() ? data.toArray().at(0).toInteger(-1) : -1;
}

// A property value of a{sv} as busctl writes it: {"type": ..., "data": ...}.
QJsonValue prop(const QJsonObject& props, const char* name) {
    return props.value(QLatin1String(name)).toObject().value(QStringLiteral("data"));
}

}  // namespace

QStringList registeredStatusNotifierItems() {
    const QJsonValue data = busctl(QStringLiteral(
        "get-property org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.kde.StatusNotifierWatcher "
        "RegisteredStatusNotifierItems"));
    QStringList items;
    for (const QJsonValue& v : data.toArray()) items << v.toString();
    return items;
}

StatusNotifierItemRef statusNotifierItemOf(qint64 pid) {
    for (const QString& entry : registeredStatusNotifierItems()) {
        // An entry ":1.42/a/Item" splits into the service ":1.42" and the path "/a/Item". One
        // without a slash is a bare service name and gets the usual item path.
        const qsizetype slash = entry.indexOf(u'/');
        StatusNotifierItemRef item{slash < 0 ? entry : entry.left(slash),
                                   slash < 0 ? QStringLiteral("/StatusNotifierItem") : entry.mid(slash)};
        // Asks the bus about one entry after another, so the first registered item wins when a
        // process owns several.
        if (pidOfService(item.service) == pid) return item;
    }
    return {};
}

QList<MenuEntry> exportedMenu(const StatusNotifierItemRef& item) {
    QList<MenuEntry> entries;
    const QString menuPath = busctl(QStringLiteral("get-property ") + quoted(item.service) + u' ' + quoted(item.path) +
                                    QStringLiteral(" org.kde.StatusNotifierItem Menu"))
                                 .toString();
    if (menuPath.isEmpty()) return entries;
    // GetLayout(parent 0, depth 1, all properties) -> (revision, (id, props, children))
    const QJsonArray reply = busctl(QStringLiteral("call ") + quoted(item.service) + u' ' + quoted(menuPath) +
                                    QStringLiteral(" com.canonical.dbusmenu GetLayout iias 0 1 0"))
                                 .toArray();
    // The second output argument is the root node and its third field the children. Reading past
    // the end of a QJsonArray gives an undefined value, so a failed call ends in an empty list
    // here.
    const QJsonArray children = reply.at(1).toArray().at(2).toArray();
    for (const QJsonValue& child : children) {
        // Children travel as variants, so each has its own type and data wrapper, which the root
        // node does not.
        const QJsonArray node = child.toObject().value(QStringLiteral("data")).toArray();
        const QJsonObject props = node.at(1).toObject();
        MenuEntry e;
        e.id = node.at(0).toInt();
        e.separator = prop(props, "type").toString() == QStringLiteral("separator");
        e.label = prop(props, "label").toString();
        // A dbusmenu property may be left out when it has its default value, and for enabled that
        // is true.
        e.enabled = prop(props, "enabled").toBool(true);
        e.toggleType = prop(props, "toggle-type").toString();
        entries << e;
    }
    return entries;
}

QStringList labels(const QList<MenuEntry>& entries) {
    QStringList out;
    for (const MenuEntry& e : entries) out << (e.separator ? QStringLiteral("|") : e.label);
    return out;
}

MenuEntry entryLabelled(const QList<MenuEntry>& entries, const QString& label) {
    for (const MenuEntry& e : entries)
        if (!e.separator && e.label == label) return e;
    return {};
}

bool activate(const StatusNotifierItemRef& item) {
    return busctlCall(quoted(item.service) + u' ' + quoted(item.path) +
                      QStringLiteral(" org.kde.StatusNotifierItem Activate ii 0 0"));
}

bool clickMenuEntry(const StatusNotifierItemRef& item, int id) {
    // The path is asked for again on each click, and without one no event is sent.
    const QString menuPath = busctl(QStringLiteral("get-property ") + quoted(item.service) + u' ' + quoted(item.path) +
                                    QStringLiteral(" org.kde.StatusNotifierItem Menu"))
                                 .toString();
    // The signature isvu takes the entry's id, the event name, a variant written as type and value
    // (i 0), and a timestamp, here 0.
    return !menuPath.isEmpty() && busctlCall(quoted(item.service) + u' ' + quoted(menuPath) +
                                             QStringLiteral(" com.canonical.dbusmenu Event isvu ") +
                                             QString::number(id) + QStringLiteral(" clicked i 0 0"));
}

}  // namespace quelvo::test
