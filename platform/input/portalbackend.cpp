/* portalbackend.cpp - the input backend for GNOME, KDE and other desktops whose compositor
 * offers no virtual keyboard: typing through the XDG desktop portal's RemoteDesktop
 * interface over D-Bus (a keyboard device, one keysym per character), the hotkey through the
 * desktop's own shortcut running `popdb --popup` (trigger.cpp), the focus as on wlroots
 * (wlfocus.h). The user consents once; the portal's restore token, kept in [DATAPOP], lets
 * later starts go without asking. */
#include "inputbackend.h"
#include "keyposting.h"
#include "portalrequest.h"
#include "wlfocus.h"

#include "datapop/kernel.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <memory>

namespace datapop::input {
namespace {

const char kService[] = "org.freedesktop.portal.Desktop";
const char kPath[] = "/org/freedesktop/portal/desktop";
const char kRemote[] = "org.freedesktop.portal.RemoteDesktop";
constexpr uint kKeyboard = 1;
constexpr uint kPersistUntilRevoked = 2;
constexpr int kCallTimeoutMs = 5000;
constexpr int kConsentTimeoutMs = 120000; // the user reads the consent dialog

struct PortalState {
    std::unique_ptr<QDBusConnection> bus;
    QDBusObjectPath session;
    std::unique_ptr<PostedKeys> keys;
    std::unique_ptr<QTimer> groupTimer;
    std::string untyped; // characters without a keysym in the current insertion
    bool failedShown = false;
    int requests = 0;
} p;

QDBusMessage portalCall(const char *interface, const char *method, const QVariantList &args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    m.setArguments(args);
    return m;
}

// Calls a portal method whose last argument is its options and waits for the Response of its
// Request object.
bool request(const char *method, QVariantList args, QVariantMap options, int timeoutMs,
             QVariantMap &results, std::string &error) {
    QString token = QString("datapop%1").arg(++p.requests);
    QString sender = p.bus->baseService().mid(1).replace('.', '_');
    QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    PortalRequest req;
    const char *slot = SLOT(onResponse(uint, QVariantMap));
    // Subscribed before the call, so that a quick Response is not missed.
    p.bus->connect(kService, path, "org.freedesktop.portal.Request", "Response", &req, slot);
    options["handle_token"] = token;
    args.append(options);
    QDBusMessage reply =
        p.bus->call(portalCall(kRemote, method, args), QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        error = "the desktop portal refused " + std::string(method) + ": " +
                reply.errorMessage().toStdString();
        return false;
    }
    QString answered = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!answered.isEmpty() && answered != path) { // portals older than handle_token
        p.bus->disconnect(kService, path, "org.freedesktop.portal.Request", "Response", &req, slot);
        path = answered;
        p.bus->connect(kService, path, "org.freedesktop.portal.Request", "Response", &req, slot);
    }
    if (!req.done) {
        QTimer::singleShot(timeoutMs, &req.loop, &QEventLoop::quit);
        req.loop.exec();
    }
    p.bus->disconnect(kService, path, "org.freedesktop.portal.Request", "Response", &req, slot);
    if (!req.done) {
        error = "the desktop portal did not answer " + std::string(method);
        return false;
    }
    if (req.response != 0) {
        error = req.response == 1 ? "typing into other programs was not allowed"
                                  : "the desktop portal ended " + std::string(method);
        return false;
    }
    results = req.results;
    return true;
}

void keysym(uint32_t sym) {
    for (uint state : {1u, 0u}) {
        QDBusMessage m = portalCall(
            kRemote, "NotifyKeyboardKeysym",
            {QVariant::fromValue(p.session), QVariantMap(), static_cast<int>(sym), state});
        p.bus->send(m); // in order on the one connection, no answer awaited
    }
}

void typeVk(unsigned vk) {
    keysym(vk == VK_TAB ? XKB_KEY_Tab : XKB_KEY_Return);
}

void typeChar(uint32_t c) {
    xkb_keysym_t sym = xkb_utf32_to_keysym(c);
    if (sym == XKB_KEY_NoSymbol) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X ", static_cast<unsigned>(c));
        if (p.untyped.size() < 200)
            p.untyped += name;
        return;
    }
    keysym(sym);
}

bool ready(uint64_t id) {
    return wlfocus::Ready(id, &p.failedShown, {});
}

// Says once per insertion which characters were left out rather than typed as others.
void sayUntyped() {
    if (p.untyped.empty())
        return;
    std::string text = "These characters were not typed, as the desktop portal has no key for "
                       "them: " +
                       p.untyped;
    p.untyped.clear();
    SetInputError(text);
    MessageBox(nullptr, text.c_str(), "DATAPOP", MB_OK | MB_ICONEXCLAMATION);
}

void portalYield() {
    if (!p.bus)
        return;
    p.groupTimer->stop();
    p.keys->typePending();
    sayUntyped();
}

bool portalPost(uint64_t id, UINT msg, WPARAM wp, LPARAM) {
    if (!p.bus)
        return false;
    bool ok = p.keys->post(id, msg, wp);
    if (ok)
        p.groupTimer->start(0);
    return ok;
}

uint64_t portalGetFocus() {
    return p.bus ? wlfocus::kPreviousWindow : 0;
}

bool portalSetFocus(uint64_t id) {
    if (!p.bus || id != wlfocus::kPreviousWindow)
        return false;
    p.failedShown = false;
    bool ok = wlfocus::GiveBack(wlfocus::kTimeoutMs, {});
    p.keys->focusGiven(ok ? id : 0, ok);
    return ok;
}

const ForeignWindowOps kPortalForeign = {portalPost, portalGetFocus, portalSetFocus, portalYield};

bool startSession(std::string &error) {
    QVariantMap results;
    if (!request("CreateSession", {}, {{"session_handle_token", "datapop"}}, kCallTimeoutMs,
                 results, error))
        return false;
    p.session = QDBusObjectPath(results.value("session_handle").toString());
    QVariantMap select = {{"types", kKeyboard}, {"persist_mode", kPersistUntilRevoked}};
    std::string token = GetProfileStr("DATAPOP", "PORTALTOKEN", "");
    if (!token.empty())
        select["restore_token"] = QString::fromStdString(token);
    if (!request("SelectDevices", {QVariant::fromValue(p.session)}, select, kCallTimeoutMs, results,
                 error))
        return false;
    if (!request("Start", {QVariant::fromValue(p.session), QString()}, {}, kConsentTimeoutMs,
                 results, error))
        return false;
    if (!(results.value("devices").toUInt() & kKeyboard)) {
        error = "the desktop portal gave no keyboard";
        return false;
    }
    // A token is good for one restore: the new one replaces it.
    QString next = results.value("restore_token").toString();
    if (!next.isEmpty())
        WriteProfileString("DATAPOP", "PORTALTOKEN", next.toStdString().c_str());
    return true;
}

void portalStop();

bool portalStart(std::string &error) {
    if (!QCoreApplication::instance())
        UserInit();
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        error = "no Qt application";
        return false;
    }
    p.bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "datapop-portal"));
    if (!p.bus->isConnected()) {
        error = "no D-Bus session bus";
        portalStop();
        return false;
    }
    if (!startSession(error)) {
        error = "typing through the desktop portal: " + error;
        portalStop();
        return false;
    }
    p.keys = std::make_unique<PostedKeys>(StrokeSink{ready, typeVk, typeChar});
    p.groupTimer = std::make_unique<QTimer>();
    p.groupTimer->setSingleShot(true);
    QObject::connect(p.groupTimer.get(), &QTimer::timeout, [] { portalYield(); });
    wlfocus::Start();
    return true;
}

void portalStop() {
    wlfocus::Stop();
    if (p.bus && p.keys)
        p.keys->typePending();
    if (p.bus && p.bus->isConnected() && !p.session.path().isEmpty())
        p.bus->call(QDBusMessage::createMethodCall(kService, p.session.path(),
                                                   "org.freedesktop.portal.Session", "Close"),
                    QDBus::Block, kCallTimeoutMs);
    if (p.bus)
        QDBusConnection::disconnectFromBus("datapop-portal");
    int requests = p.requests;
    p = PortalState{};
    p.requests = requests; // request tokens stay unique within the process
}

// The desktop's shortcut runs `popdb --popup`.
bool portalSetHotkey(UINT, UINT, std::string &) {
    return true;
}

bool portalKeyDown(UINT) {
    return false;
}

} // namespace

bool PortalTyperUsable() {
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "datapop-probe");
    bool usable = false;
    if (bus.isConnected()) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath,
                                                        "org.freedesktop.DBus.Properties", "Get");
        m.setArguments({QString(kRemote), QString("AvailableDeviceTypes")});
        QDBusMessage reply = bus.call(m, QDBus::Block, kCallTimeoutMs);
        usable = reply.type() == QDBusMessage::ReplyMessage &&
                 (reply.arguments().value(0).value<QDBusVariant>().variant().toUInt() & kKeyboard);
    }
    QDBusConnection::disconnectFromBus("datapop-probe");
    return usable;
}

const BackendOps kPortalBackend = {portalStart,   portalStop,      portalSetHotkey,
                                   portalKeyDown, &kPortalForeign, nullptr};

} // namespace datapop::input
