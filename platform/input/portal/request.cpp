/* request.cpp - calls to the desktop portal and their Responses (see request.h). */
#include "request.h"

#include "session.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>

#include <cstdlib>

namespace datapop::input {
namespace {

// Carries out portal calls synchronously for callers that want a plain result. PortalCall is the
// centre: it subscribes to the Response, sends the call, then runs a local event loop until the
// PortalRequest slot or a timer ends it. The session helpers unpack and close what such a call
// returned. PortalProperty asks on a short-lived connection of its own, while PortalBackendFor
// uses no bus at all and reads the installed .portal files.
const char kRequest[] = "org.freedesktop.portal.Request";
int g_requests = 0; // request tokens stay unique within the process

} // namespace

// The reply is dropped on purpose: a portal without the registry answers with an error, and the
// calls that follow go ahead regardless. Without a desktop file name there is nothing to register
// and no call is made.
void PortalRegisterApp(QDBusConnection &bus) {
    QString appId = QGuiApplication::desktopFileName();
    if (!appId.isEmpty())
        bus.call(PortalMethod("org.freedesktop.host.portal.Registry", "Register",
                              {appId, QVariantMap()}),
                 QDBus::Block, kPortalCallTimeoutMs);
}

QDBusMessage PortalMethod(const char *interface, const char *method, const QVariantList &args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kPortalService, kPortalPath, interface, method);
    m.setArguments(args);
    return m;
}

bool PortalCall(QDBusConnection &bus, const char *interface, const char *method, QVariantList args,
                QVariantMap options, int timeoutMs, const std::string &refusal,
                QVariantMap &results, std::string &error) {
    QString token = QString("datapop%1").arg(++g_requests);
    // The portal derives the request path from the caller's unique name, so it can be known in
    // advance: ":1.42" becomes "1_42", and the first call listens at .../request/1_42/datapop1.
    QString sender = bus.baseService().mid(1).replace('.', '_');
    QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    PortalRequest req;
    const char *slot = SLOT(onResponse(uint, QVariantMap));
    // Subscribed before the call, so that a quick Response is not missed.
    bus.connect(kPortalService, path, kRequest, "Response", &req, slot);
    options["handle_token"] = token;
    args.append(options);
    // This reply brings only the path of the Request object; the outcome comes with the Response
    // signal.
    QDBusMessage reply =
        bus.call(PortalMethod(interface, method, args), QDBus::Block, kPortalCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        bus.disconnect(kPortalService, path, kRequest, "Response", &req, slot);
        error = "the desktop portal refused " + std::string(method) + ": " +
                reply.errorMessage().toStdString();
        return false;
    }
    QString answered = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!answered.isEmpty() && answered != path) { // portals older than handle_token
        bus.disconnect(kPortalService, path, kRequest, "Response", &req, slot);
        path = answered;
        bus.connect(kPortalService, path, kRequest, "Response", &req, slot);
    }
    // A Response already taken must skip the wait: quitting a loop that is not yet running has no
    // effect, so exec would sit there until the timeout.
    if (!req.done) {
        QTimer::singleShot(timeoutMs, &req.loop, &QEventLoop::quit);
        // Other events of the program are handled while this loop runs, so its timers and slots
        // can fire before PortalCall returns.
        req.loop.exec();
    }
    bus.disconnect(kPortalService, path, kRequest, "Response", &req, slot);
    // Both the slot and the timer quit the loop; only `done` tells an answer from a timeout.
    if (!req.done) {
        error = "the desktop portal did not answer " + std::string(method);
        return false;
    }
    if (req.response != 0) {
        error = req.response == 1 ? refusal : "the desktop portal ended " + std::string(method);
        return false;
    }
    results = req.results;
    return true;
}

QString PortalSessionHandle(const QVariantMap &results) {
    QVariant handle = results.value("session_handle");
    // toString gives nothing for a QDBusObjectPath, so that type is unpacked separately.
    if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

void PortalCloseSession(QDBusConnection &bus, const QString &session) {
    if (!bus.isConnected() || session.isEmpty())
        return;
    bus.call(QDBusMessage::createMethodCall(kPortalService, session,
                                            "org.freedesktop.portal.Session", "Close"),
             QDBus::Block, kPortalCallTimeoutMs);
}

QVariant PortalProperty(const char *interface, const char *name) {
    // Stays invalid on each failure, so a caller's toUInt() then yields 0. The inner block makes
    // the local connection object go away before its name is removed from Qt's list.
    QVariant value;
    {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "datapop-probe");
        if (bus.isConnected()) {
            QDBusMessage m = QDBusMessage::createMethodCall(
                kPortalService, kPortalPath, "org.freedesktop.DBus.Properties", "Get");
            m.setArguments({QString(interface), QString(name)});
            QDBusMessage reply = bus.call(m, QDBus::Block, kPortalCallTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage)
                value = reply.arguments().value(0).value<QDBusVariant>().variant();
        }
    }
    QDBusConnection::disconnectFromBus("datapop-probe");
    return value;
}

PortalBackendName PortalBackendFor(const char *interface) {
    const char *env = std::getenv("XDG_CURRENT_DESKTOP");
    // "ubuntu:GNOME" becomes "ubuntu" and "gnome"; the UseIn entries are lowered too, so case does
    // not matter.
    QStringList desktops = QString(env ? env : "").toLower().split(':', Qt::SkipEmptyParts);
    QString wanted = QString("org.freedesktop.impl.portal.") + interface;
    // `own` keeps the first match for this desktop and `any` the first portal with the interface,
    // in order of data folder and then file name. `any` is returned only when nothing matched, so
    // its desktopsOwn is then false.
    PortalBackendName any, own;
    for (const QString &dir :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                   "xdg-desktop-portal/portals", QStandardPaths::LocateDirectory))
        for (const QFileInfo &file :
             QDir(dir).entryInfoList({"*.portal"}, QDir::Files, QDir::Name)) {
            // Key files with ';'-ended lists: Interfaces=a;b; UseIn=gnome;
            QFile f(file.filePath());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            QStringList interfaces, useIn;
            for (const QString &line : QString::fromUtf8(f.readAll()).split('\n')) {
                if (line.startsWith("Interfaces="))
                    interfaces = line.mid(11).trimmed().split(';', Qt::SkipEmptyParts);
                else if (line.startsWith("UseIn="))
                    useIn = line.mid(6).trimmed().split(';', Qt::SkipEmptyParts);
            }
            if (!interfaces.contains(wanted))
                continue;
            bool mine = desktops.isEmpty(); // a desktop that does not say takes any
            for (const QString &d : useIn)
                mine = mine || desktops.contains(d.trimmed().toLower());
            // The file name without its suffix is the portal's name: gnome.portal gives "gnome".
            PortalBackendName found{file.completeBaseName().toStdString(), mine};
            if (mine && own.name.empty())
                own = found;
            if (any.name.empty())
                any = found;
        }
    return own.name.empty() ? any : own;
}

std::string PortalImplementation(const char *interface) {
    PortalBackendName b = PortalBackendFor(interface);
    if (b.name.empty())
        return "the desktop portal";
    return "the " + b.name + " portal" + (b.desktopsOwn ? "" : " (not the desktop's own)");
}

} // namespace datapop::input
