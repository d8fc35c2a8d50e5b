#pragma once

// A look at a StatusNotifierItem (the tray item of D-Bus trays) from the
// outside, as the tray host sees it, over the session bus in
// DBUS_SESSION_BUS_ADDRESS: its registration with the watcher, its exported
// menu (com.canonical.dbusmenu), and the calls a host makes on a click. Each
// call runs busctl while the event loop goes on, so the item may live in this
// very process.
#include <QList>
#include <QString>
#include <QStringList>

namespace quelvo::test {

struct StatusNotifierItemRef {
    QString service;  // bus name
    QString path;     // object path of the item
    bool valid() const { return !service.isEmpty(); }
};

struct MenuEntry {
    int id = 0;
    QString label;  // empty for a separator
    bool enabled = true;
    bool separator = false;
    QString toggleType;  // "checkmark" for a check item
};

// The entries of the watcher's RegisteredStatusNotifierItems, as registered
// ("service/path"); empty when the watcher cannot be asked.
QStringList registeredStatusNotifierItems();

// The registered item that process `pid` owns, if any.
StatusNotifierItemRef statusNotifierItemOf(qint64 pid);

// The top level of the item's exported menu, in order; empty on failure.
QList<MenuEntry> exportedMenu(const StatusNotifierItemRef& item);

// Labels of `entries`, separators as "|".
QStringList labels(const QList<MenuEntry>& entries);

// The entry labelled `label`, or one with id 0 and no label.
MenuEntry entryLabelled(const QList<MenuEntry>& entries, const QString& label);

// A primary click as the host passes it on: Activate(x, y).
bool activate(const StatusNotifierItemRef& item);

// A click on a menu entry as the host passes it on: Event(id, "clicked").
bool clickMenuEntry(const StatusNotifierItemRef& item, int id);

}  // namespace quelvo::test
