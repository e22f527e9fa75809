/* backend.cpp - the input backend for GNOME, KDE and other desktops whose compositor offers
 * no virtual keyboard: typing through the XDG desktop portal's RemoteDesktop interface over
 * D-Bus (keyboard.h), the hotkey through the portal's global shortcut (shortcuts.cpp) or the
 * desktop's own shortcut running `popdb --popup` (trigger.cpp), the focus as on wlroots
 * (focus.h). The user consents once where the portal keeps the grant (RemoteDesktop version 2:
 * its restore token, kept as a secret); version 1 (GNOME 43) asks at every start. */
#include "backend.h"
#include "focus.h"
#include "keyboard.h"
#include "request.h"
#include "session.h"

#include "datapop/kernel.h"
#include "datapop/secret.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <cstdio>
#include <memory>
#include <utility>

namespace datapop::input {
namespace {

const char kRemote[] = "org.freedesktop.portal.RemoteDesktop";
constexpr uint kKeyboard = 1;
constexpr uint kPersistUntilRevoked = 2;
constexpr uint kPersistVersion = 2; // RemoteDesktop's first version with restore tokens

struct PortalState {
    std::unique_ptr<QDBusConnection> bus;
    QDBusObjectPath session;
} p;

bool request(const char *method, QVariantList args, QVariantMap options, int timeoutMs,
             QVariantMap &results, std::string &error) {
    return PortalCall(*p.bus, kRemote, method, std::move(args), std::move(options), timeoutMs,
                      "typing into other programs was not allowed", results, error);
}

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
    QVariantMap select = {{"types", kKeyboard}};
    bool persists = PortalProperty(kRemote, "version").toUInt() >= kPersistVersion;
    if (persists) {
        select["persist_mode"] = kPersistUntilRevoked;
        std::string token = LoadPortalToken();
        if (!token.empty())
            select["restore_token"] = QString::fromStdString(token);
    } else {
        std::fprintf(stderr,
                     "DATAPOP: the desktop portal (%s) cannot keep the consent to type "
                     "(its RemoteDesktop has no restore tokens before version 2, as on "
                     "GNOME 43), so it asks for it at every start.\n",
                     PortalImplementation("RemoteDesktop").c_str());
    }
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
    if (persists && !next.isEmpty())
        SavePortalToken(next.toStdString());
    return true;
}

void portalStop();

bool portalStart(std::string &error) {
    if (!NeedApplication(true, error))
        return false;
    p.bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "datapop-portal"));
    if (!p.bus->isConnected()) {
        error = "no D-Bus session bus";
        portalStop();
        return false;
    }
    PortalRegisterApp(*p.bus);
    if (!startSession(error)) {
        error = "typing through the desktop portal (" + PortalImplementation("RemoteDesktop") +
                "): " + error;
        portalStop();
        return false;
    }
    portal::StartKeyboard(*p.bus, p.session);
    portal::StartFocus();
    return true;
}

void portalStop() {
    portal::StopFocus();
    portal::StopKeyboard();
    if (p.bus) {
        PortalCloseSession(*p.bus, p.session.path());
        QDBusConnection::disconnectFromBus("datapop-portal");
    }
    p = PortalState{};
}

// The hotkey is the portal's global shortcut or the desktop's own (session.cpp chooses); no
// client sees the keyboard's state outside its own windows.

} // namespace

bool PortalTyperUsable() {
    return PortalProperty(kRemote, "AvailableDeviceTypes").toUInt() & kKeyboard;
}

extern const Backend kPortalBackend = {
    INPUT_PORTAL,    portalStart,         portalStop,       nullptr,       nullptr,
    portal::Ready,   portal::PressKey,    portal::TypeChar, portal::Flush, portal::Idle,
    portal::Prepare, portal::FocusWindow, portal::GiveBack};

} // namespace datapop::input
