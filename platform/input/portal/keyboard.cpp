/* keyboard.cpp - the portal's keyboard (see keyboard.h). */
#include "keyboard.h"

#include "backend.h"
#include "request.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>

namespace datapop::portal {
namespace {

const char kRemote[] = "org.freedesktop.portal.RemoteDesktop";

struct KeyboardState {
    QDBusConnection *bus = nullptr;
    QDBusObjectPath session;
    std::string untyped; // characters without a keysym in the current insertion
} g_PortalKeys;

void keysym(uint32_t sym) {
    for (uint state : {1u, 0u}) {
        QDBusMessage m = input::PortalMethod(kRemote, "NotifyKeyboardKeysym",
                                             {QVariant::fromValue(g_PortalKeys.session),
                                              QVariantMap(), static_cast<int>(sym), state});
        g_PortalKeys.bus->send(m); // in order on the one connection, no answer awaited
    }
}

} // namespace

void StartKeyboard(QDBusConnection &bus, const QDBusObjectPath &session) {
    g_PortalKeys = KeyboardState{&bus, session, {}};
}

void StopKeyboard() {
    g_PortalKeys = KeyboardState{};
}

void PressKey(unsigned vk) {
    keysym(vk == VK_TAB ? XKB_KEY_Tab : XKB_KEY_Return);
}

void TypeChar(uint32_t c) {
    xkb_keysym_t sym = xkb_utf32_to_keysym(c);
    if (sym == XKB_KEY_NoSymbol) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X ", static_cast<unsigned>(c));
        if (g_PortalKeys.untyped.size() < 200)
            g_PortalKeys.untyped += name;
        return;
    }
    keysym(sym);
}

int Flush() {
    if (g_PortalKeys.untyped.empty())
        return -1;
    std::string text = "These characters were not typed, as the desktop portal has no key for "
                       "them: " +
                       g_PortalKeys.untyped;
    g_PortalKeys.untyped.clear();
    input::SetInputError(text);
    MessageBox(nullptr, text.c_str(), "DATAPOP", MB_OK | MB_ICONEXCLAMATION);
    return -1;
}

} // namespace datapop::portal
