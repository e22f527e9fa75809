/* portalbackend.cpp - the input backend for GNOME, KDE and other desktops whose compositor
 * offers no virtual keyboard: typing through the XDG desktop portal's RemoteDesktop
 * interface over D-Bus (a keyboard device, one keysym per character), the hotkey through the
 * portal's global shortcut (portalshortcuts.cpp) or the desktop's own shortcut running
 * `popdb --popup` (trigger.cpp), the focus as on wlroots (wlfocus.h). The user consents once; the
 * portal's restore token, kept in [DATAPOP], lets later starts go without asking. */
#include "inputbackend.h"
#include "keyposting.h"
#include "portalrequest.h"
#include "wlfocus.h"

#include "datapop/kernel.h"
#include "datapop/secret.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace datapop::input {
namespace {

const char kRemote[] = "org.freedesktop.portal.RemoteDesktop";
constexpr uint kKeyboard = 1;
constexpr uint kPersistUntilRevoked = 2;

struct PortalState {
    std::unique_ptr<QDBusConnection> bus;
    QDBusObjectPath session;
    std::unique_ptr<PostedKeys> keys;
    std::unique_ptr<QTimer> groupTimer;
    std::string untyped; // characters without a keysym in the current insertion
    bool failedShown = false;
} p;

bool request(const char *method, QVariantList args, QVariantMap options, int timeoutMs,
             QVariantMap &results, std::string &error) {
    return PortalCall(*p.bus, kRemote, method, std::move(args), std::move(options), timeoutMs,
                      "typing into other programs was not allowed", results, error);
}

void keysym(uint32_t sym) {
    for (uint state : {1u, 0u}) {
        QDBusMessage m = PortalMethod(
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

// The restore token is a grant to type into every window: it is kept as a secret, not in the
// settings file; one an older version left there moves out on first use.
constexpr const char *kTokenKey = "portal-token";

std::string LoadPortalToken() {
    std::string token;
    if (SecretLoad(kTokenKey, &token))
        return token;
    token = GetProfileStr("DATAPOP", "PORTALTOKEN", "");
    if (!token.empty() && SecretSave(kTokenKey, token, "DATAPOP: desktop portal grant"))
        WriteProfileString("DATAPOP", "PORTALTOKEN", nullptr);
    return token;
}

void SavePortalToken(const std::string &token) {
    SecretSave(kTokenKey, token, "DATAPOP: desktop portal grant");
}

bool startSession(std::string &error) {
    QVariantMap results;
    if (!request("CreateSession", {}, {{"session_handle_token", "datapop"}}, kPortalCallTimeoutMs,
                 results, error))
        return false;
    p.session = QDBusObjectPath(PortalSessionHandle(results));
    QVariantMap select = {{"types", kKeyboard}, {"persist_mode", kPersistUntilRevoked}};
    std::string token = LoadPortalToken();
    if (!token.empty())
        select["restore_token"] = QString::fromStdString(token);
    if (!request("SelectDevices", {QVariant::fromValue(p.session)}, select, kPortalCallTimeoutMs,
                 results, error))
        return false;
    if (!request("Start", {QVariant::fromValue(p.session), QString()}, {}, kPortalConsentTimeoutMs,
                 results, error))
        return false;
    if (!(results.value("devices").toUInt() & kKeyboard)) {
        error = "the desktop portal gave no keyboard";
        return false;
    }
    // A token is good for one restore: the new one replaces it.
    QString next = results.value("restore_token").toString();
    if (!next.isEmpty())
        SavePortalToken(next.toStdString());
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
    PortalRegisterApp(*p.bus);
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
    if (p.bus) {
        PortalCloseSession(*p.bus, p.session.path());
        QDBusConnection::disconnectFromBus("datapop-portal");
    }
    p = PortalState{};
}

// The hotkey is the portal's global shortcut or the desktop's own (input.cpp chooses).
bool portalSetHotkey(UINT, UINT, std::string &) {
    return true;
}

bool portalKeyDown(UINT) {
    return false;
}

} // namespace

bool PortalTyperUsable() {
    return PortalProperty(kRemote, "AvailableDeviceTypes").toUInt() & kKeyboard;
}

const BackendOps kPortalBackend = {portalStart,   portalStop,      portalSetHotkey,
                                   portalKeyDown, &kPortalForeign, nullptr};

} // namespace datapop::input
