#!/usr/bin/python3
"""The tests' stand-in user on a headless GNOME Shell (tests/common/gnomesession.h): presses
keys and clicks through Mutter's own remote-desktop session (a keyboard and a pointer that ask
no consent), finds what is shown through the shell's Eval and the accessibility bus, and reads
text back from a window. One command a line on stdin, one answer a line on stdout."""
import json
import subprocess
import sys
import time

import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(name, path, iface, method, args=None, reply=None):
    return bus.call_sync(name, path, iface, method, args, reply and GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 10000, None)


def shell_eval(js):
    ok, out = call('org.gnome.Shell', '/org/gnome/Shell', 'org.gnome.Shell', 'Eval',
                   GLib.Variant('(s)', (js,)), '(bs)').unpack()
    if not ok:
        raise RuntimeError(out)
    return json.loads(out) if out else None


rd = None


def remote(method, sig, *args):
    call('org.gnome.Mutter.RemoteDesktop', rd, 'org.gnome.Mutter.RemoteDesktop.Session',
         method, GLib.Variant(sig, args))


def start():
    global rd
    # The shell answers Eval once the extension with the unsafe mode is on.
    for _ in range(300):
        try:
            if shell_eval('true'):
                break
        except (GLib.Error, RuntimeError):
            pass
        time.sleep(0.2)
    (rd,) = call('org.gnome.Mutter.RemoteDesktop', '/org/gnome/Mutter/RemoteDesktop',
                 'org.gnome.Mutter.RemoteDesktop', 'CreateSession', None, '(o)').unpack()
    remote('Start', '()')


def pointer():
    x, y, _ = shell_eval('global.get_pointer()')
    return x, y


def move_to(x, y):
    # Relative motion only (absolute needs a screen-cast stream); the shell says where it went.
    for _ in range(20):
        px, py = pointer()
        if abs(px - x) <= 1 and abs(py - y) <= 1:
            return True
        remote('NotifyPointerMotionRelative', '(dd)', float(x - px), float(y - py))
        time.sleep(0.02)
    return False


def find(node, role, name, depth=0):
    try:
        if node.get_role_name() == role and (name is None or node.get_name() == name):
            return node
        if depth > 40:
            return None
        for i in range(node.get_child_count()):
            hit = find(node.get_child_at_index(i), role, name, depth + 1)
            if hit:
                return hit
    except GLib.Error:
        pass
    return None


def app(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        a = desktop.get_child_at_index(i)
        try:
            if a.get_name() == name:
                return a
        except GLib.Error:
            pass
    return None


def widget_in_window(appname, role, name):
    """[window title, x, y, width, height] of the widget within its window, or None."""
    a = app(appname)
    if not a:
        return None
    for i in range(a.get_child_count()):
        top = a.get_child_at_index(i)
        w = find(top, role, name)
        if w:
            e = w.get_extents(Atspi.CoordType.WINDOW)
            return [top.get_name(), e.x, e.y, e.width, e.height]
    return None


def query(what, arg):
    # The accessibility cache of a long-lived client misses windows opened since (it learns of
    # them only through a main loop), so every look is a fresh process's.
    out = subprocess.run([sys.executable, __file__, '--' + what, arg], capture_output=True,
                         text=True, timeout=30).stdout
    return json.loads(out) if out else None


def widget_centre(appname, role, name):
    found = query('widget', '|'.join((appname, role, name)))
    if found:
        top, x, y, width, height = found
        title = json.dumps(top)
        frame = shell_eval('(() => { const w = global.display.list_all_windows().find('
                           'w => w.get_title() == %s); if (!w) return null;'
                           'const r = w.get_frame_rect(); return [r.x, r.y]; })()' % title)
        if frame is not None:
            return frame[0] + x + width // 2, frame[1] + y + height // 2
    return None


def text(appname):
    a = app(appname)
    w = a and find(a, 'text', None)
    if not w:
        return None
    return w.get_text(0, w.get_character_count())


def answer(value):
    sys.stdout.write(value + '\n')
    sys.stdout.flush()


def main():
    if len(sys.argv) == 3:  # one look on the accessibility bus, as JSON
        what, arg = sys.argv[1][2:], sys.argv[2]
        print(json.dumps(widget_in_window(*arg.split('|', 2)) if what == 'widget' else text(arg)))
        return
    start()
    answer('ok')
    for line in sys.stdin:
        cmd, _, rest = line.rstrip('\n').partition(' ')
        try:
            if cmd == 'eval':
                answer(json.dumps(shell_eval(rest)))
            elif cmd == 'keys':  # evdev codes pressed in order, released in reverse
                codes = [int(c) for c in rest.split()]
                for c in codes + [-c for c in reversed(codes)]:
                    remote('NotifyKeyboardKeycode', '(ub)', abs(c), c > 0)
                    time.sleep(0.015)  # a person's pace: each stroke seen before the next
                answer('ok')
            elif cmd == 'click':  # APP|ROLE|NAME
                appname, role, name = rest.split('|', 2)
                at = widget_centre(appname, role, name)
                if not at:
                    answer('no such widget')
                elif not move_to(*at):
                    answer('no pointer')
                else:
                    # A person's pace: the toolkit sees the pointer arrive before the press.
                    for state in (True, False):
                        time.sleep(0.1)
                        remote('NotifyPointerButton', '(ib)', 0x110, state)  # BTN_LEFT
                    answer('ok %d %d' % at)
            elif cmd == 'text':  # the text as UTF-8 in hex, so that line ends survive
                t = query('text', rest)
                answer('no' if t is None else 'ok ' + t.encode().hex())
            elif cmd == 'shot':
                call('org.gnome.Shell.Screenshot', '/org/gnome/Shell/Screenshot',
                     'org.gnome.Shell.Screenshot', 'Screenshot',
                     GLib.Variant('(bbs)', (False, False, rest)), '(bs)')
                answer('ok')
            elif cmd == 'has':  # APP|ROLE|NAME
                answer('ok' if query('widget', rest) else 'no')
            else:
                answer('no command ' + cmd)
        except Exception as e:  # the test reads the reason
            answer('no ' + str(e).replace('\n', ' '))


main()
