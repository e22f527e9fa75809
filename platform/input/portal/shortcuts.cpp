/* shortcuts.cpp - the hotkey as the desktop portal's global shortcut (GlobalShortcuts,
 * version 1: GNOME 48 and later, KDE Plasma 5.27 and later): one shortcut bound in a session of
 * its own, kept while the program runs; its Activated signal pops the record window up as the
 * hotkey does. The trigger offered is the hotkey chosen; the desktop has the last word (the
 * user may pick another in its dialog), and it keeps the binding under our app id. */
#include "backend.h"
#include "request.h"
#include "session.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <cstdlib>
#include <memory>
#include <strings.h>

namespace datapop::input {

// One entry of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &a, const PortalShortcut &s) {
    a.beginStructure();
    a << s.id << s.properties;
    a.endStructure();
    return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, PortalShortcut &s) {
    a.beginStructure();
    a >> s.id >> s.properties;
    a.endStructure();
    return a;
}

} // namespace datapop::input

Q_DECLARE_METATYPE(datapop::input::PortalShortcut)

namespace datapop::input {
namespace {

const char kShortcuts[] = "org.freedesktop.portal.GlobalShortcuts";
const char kSession[] = "org.freedesktop.portal.Session";
const char kShortcutId[] = "popup";
const char kConnection[] = "datapop-shortcuts";

struct ShortcutState {
    std::unique_ptr<QDBusConnection> bus;
    QString session;
    std::unique_ptr<PortalSignal> activated, closed;
    void (*ended)() = nullptr;
} s;

// Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options).
void onActivated(const QDBusMessage &m) {
    const QVariantList args = m.arguments();
    if (args.size() < 2 || args[0].value<QDBusObjectPath>().path() != s.session ||
        args[1].toString() != kShortcutId)
        return;
    QVariantMap options = qdbus_cast<QVariantMap>(args.value(3));
    PopupFromOutside(options.value("activation_token").toString().toStdString());
}

} // namespace

bool PortalShortcutsUsable() {
    PortalBackendName b = PortalBackendFor("GlobalShortcuts");
    return (b.name.empty() || b.desktopsOwn) && PortalProperty(kShortcuts, "version").toUInt() >= 1;
}

std::string DesktopWithoutShortcuts() {
    const char *env = std::getenv("XDG_CURRENT_DESKTOP");
    std::string desktop = env ? env : "";
    desktop = desktop.substr(0, desktop.find(':'));
    if (desktop.empty())
        return "";
    if (strcasecmp(desktop.c_str(), "GNOME") == 0) {
        // GNOME Shell says its version on the session bus ("43.9").
        QDBusMessage m = QDBusMessage::createMethodCall("org.gnome.Shell", "/org/gnome/Shell",
                                                        "org.freedesktop.DBus.Properties", "Get");
        m.setArguments({QString("org.gnome.Shell"), QString("ShellVersion")});
        QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 2000);
        QString version = reply.arguments().value(0).value<QDBusVariant>().variant().toString();
        desktop = "GNOME";
        if (!version.isEmpty())
            desktop += " " + version.section('.', 0, 0).toStdString();
    }
    std::string text = desktop + " has no global shortcuts: add a custom shortcut.";
    PortalBackendName other = PortalBackendFor("GlobalShortcuts");
    if (!other.name.empty() && !other.desktopsOwn)
        text += " (The " + other.name +
                " portal, installed beside it, offers them for its own "
                "desktop only.)";
    return text;
}

bool StartPortalShortcut(const HotkeyCombo &hotkey, void (*ended)(), std::string &error) {
    StopPortalShortcut();
    if (!QCoreApplication::instance())
        UserInit();
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    s.bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection));
    if (!s.bus->isConnected()) {
        error = "no D-Bus session bus";
        StopPortalShortcut();
        return false;
    }
    PortalRegisterApp(*s.bus);
    QVariantMap results;
    if (!PortalCall(*s.bus, kShortcuts, "CreateSession", {},
                    {{"session_handle_token", "datapop_hotkey"}}, kPortalCallTimeoutMs,
                    "the user did not allow it", results, error)) {
        StopPortalShortcut();
        return false;
    }
    s.session = PortalSessionHandle(results);
    if (s.session.isEmpty()) {
        error = "the desktop portal gave no session";
        StopPortalShortcut();
        return false;
    }
    // Subscribed before the binding: the user may press the key as soon as the dialog closes.
    s.activated = std::make_unique<PortalSignal>();
    s.activated->handler = onActivated;
    s.bus->connect(kPortalService, kPortalPath, kShortcuts, "Activated", s.activated.get(),
                   SLOT(onSignal(QDBusMessage)));
    s.closed = std::make_unique<PortalSignal>();
    s.closed->handler = [](const QDBusMessage &) {
        // Ended by the desktop: nothing to close, no press to take any more.
        s.session.clear();
        if (s.ended)
            s.ended();
    };
    s.bus->connect(kPortalService, s.session, kSession, "Closed", s.closed.get(),
                   SLOT(onSignal(QDBusMessage)));
    QList<PortalShortcut> shortcuts = {
        {kShortcutId,
         {{"description", "Show the record window"},
          {"preferred_trigger", QString::fromStdString(PortalTrigger(hotkey))}}}};
    if (!PortalCall(*s.bus, kShortcuts, "BindShortcuts",
                    {QVariant::fromValue(QDBusObjectPath(s.session)),
                     QVariant::fromValue(shortcuts), QString()},
                    {}, kPortalConsentTimeoutMs, "the user did not allow it", results, error)) {
        StopPortalShortcut();
        return false;
    }
    s.ended = ended;
    return true;
}

void StopPortalShortcut() {
    if (s.bus) {
        if (s.activated)
            s.bus->disconnect(kPortalService, kPortalPath, kShortcuts, "Activated",
                              s.activated.get(), SLOT(onSignal(QDBusMessage)));
        PortalCloseSession(*s.bus, s.session);
        QDBusConnection::disconnectFromBus(kConnection);
    }
    s = ShortcutState{};
}

} // namespace datapop::input
