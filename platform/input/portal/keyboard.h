/* keyboard.h - typing through the desktop portal's RemoteDesktop keyboard: one keysym per
 * character, pressed and released, each event after the portal answered the one before; on
 * GNOME checked against its active layout, with GNOME's Unicode entry for what it lacks. */
#ifndef DATAPOP_PORTAL_KEYBOARD_H
#define DATAPOP_PORTAL_KEYBOARD_H

#include <QDBusConnection>
#include <QDBusObjectPath>

#include <cstdint>
#include <string>

namespace datapop::portal {

void StartKeyboard(QDBusConnection &bus, const QDBusObjectPath &session);
void StopKeyboard();
void PressKey(unsigned vk);
void TypeChar(uint32_t codePoint);
// The text about to be typed: the layout looked up, and the characters no way can type named
// in one message before any key is pressed.
int Prepare(const std::u32string &text);
// Ends a group; the modifiers are let go once typing pauses (Idle).
int Flush();
int Idle();

} // namespace datapop::portal

#endif
