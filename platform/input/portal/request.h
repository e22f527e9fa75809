/* request.h - talking to the XDG desktop portal, shared by its users (typing, the global
 * shortcut): a call answers a Request object at once and its Response signal carries the
 * outcome later (after a consent dialog, say). */
#ifndef DATAPOP_PORTAL_REQUEST_H
#define DATAPOP_PORTAL_REQUEST_H

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <string>

namespace datapop::input {

inline constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
inline constexpr int kPortalCallTimeoutMs = 5000;
inline constexpr int kPortalConsentTimeoutMs = 120000; // the user reads the consent dialog

class PortalRequest : public QObject {
    Q_OBJECT
  public:
    bool done = false;
    uint response = 2; // 0 granted, 1 cancelled by the user, 2 ended otherwise
    QVariantMap results;
    QEventLoop loop;

  public slots:
    void onResponse(uint code, const QVariantMap &answer) {
        response = code;
        results = answer;
        done = true;
        loop.quit();
    }
};

// A D-Bus signal handed to a function.
class PortalSignal : public QObject {
    Q_OBJECT
  public:
    std::function<void(const QDBusMessage &)> handler;

  public slots:
    void onSignal(const QDBusMessage &m) {
        if (handler)
            handler(m);
    }
};

// Names the program's app id (its desktop entry's) to the portal on `bus`, before any other call
// there, as a program outside a sandbox does; portals without the registry take it from
// elsewhere (the systemd scope), and the desktop keeps consents and shortcuts under it.
void PortalRegisterApp(QDBusConnection &bus);

// A call of the portal's object (interface.method).
QDBusMessage PortalMethod(const char *interface, const char *method, const QVariantList &args);

// Calls a portal method whose last argument is its options and waits, at most timeoutMs, for
// the Response of its Request object. False with `error` set when the call fails, nobody
// answers or the Response is no grant (code 1, the user said no: `refusal`).
bool PortalCall(QDBusConnection &bus, const char *interface, const char *method, QVariantList args,
                QVariantMap options, int timeoutMs, const std::string &refusal,
                QVariantMap &results, std::string &error);

// The session_handle of CreateSession's results: a string, or an object path from newer portals.
QString PortalSessionHandle(const QVariantMap &results);
// Closes a session the portal handed out (nothing for an empty path).
void PortalCloseSession(QDBusConnection &bus, const QString &session);

// A property of one of the portal's interfaces on the session bus, asked on a connection of
// its own; invalid when there is no bus, no portal or it lacks the interface.
QVariant PortalProperty(const char *interface, const char *name);

// Which portal answers `interface` ("RemoteDesktop", "GlobalShortcuts") on this desktop, as
// xdg-desktop-portal picks it from its portals folder: the one whose UseIn names the desktop
// (XDG_CURRENT_DESKTOP), else any that has the interface. Its name ("gnome", "kde") and
// whether it is the desktop's own; "" when none is installed.
struct PortalBackendName {
    std::string name;
    bool desktopsOwn = false;
};
PortalBackendName PortalBackendFor(const char *interface);
// "the gnome portal", "the kde portal (not the desktop's own)", "the desktop portal"
// (declared in session.h).

} // namespace datapop::input

#endif
