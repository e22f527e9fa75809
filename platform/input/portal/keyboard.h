/* keyboard.h - typing through the desktop portal's RemoteDesktop keyboard: one keysym per
 * character, pressed and released. */
#ifndef DATAPOP_PORTAL_KEYBOARD_H
#define DATAPOP_PORTAL_KEYBOARD_H

#include <QDBusConnection>
#include <QDBusObjectPath>

#include <cstdint>

namespace datapop::portal {

void StartKeyboard(QDBusConnection &bus, const QDBusObjectPath &session);
void StopKeyboard();
void PressKey(unsigned vk);
void TypeChar(uint32_t codePoint);
// Says once per insertion which characters were left out rather than typed as others.
int Flush();

} // namespace datapop::portal

#endif
