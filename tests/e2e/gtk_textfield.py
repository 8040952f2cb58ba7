#!/usr/bin/python3
# A GTK 3 text field in a program of its own, driven line by line on stdin like
# talvori_test_textfield, so a test can check that copying and pasting work with another toolkit:
#   text            -> "TEXT <hex of the field's UTF-8 text>"
#   select <words>  -> sets the field to <words>, selects all, "OK"
#   clear           -> empties the field, "OK"
# At start: "READY <window id>" once the window is shown and its field has the focus.
import os
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401  (GdkX11 gives windows their X id)


def reply(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


window = Gtk.Window(title="talvori gtk test field")
entry = Gtk.Entry()
window.add(entry)
window.set_default_size(400, 40)
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()

attempts = 0


def announce_when_focused():
    global attempts
    xid = window.get_window().get_xid()
    if window.is_active() and entry.has_focus():
        reply("READY %d" % xid)
        return False
    attempts += 1
    if attempts % 10 == 0:
        # The window manager may refuse an application's own request for the focus; a pager's
        # request, as a user's click on the window, it grants.
        subprocess.call(["xdotool", "windowactivate", str(xid)])
    else:
        window.present()
    return True


GLib.timeout_add(50, announce_when_focused)

pending = b""


def on_input(fd, condition):
    global pending
    data = os.read(fd, 4096)
    if not data:
        Gtk.main_quit()
        return False
    pending += data
    while b"\n" in pending:
        line, pending = pending.split(b"\n", 1)
        command = line.decode("utf-8")
        if command == "text":
            reply("TEXT " + entry.get_text().encode("utf-8").hex())
        elif command.startswith("select "):
            entry.set_text(command[len("select "):])
            entry.grab_focus()
            entry.select_region(0, -1)
            reply("OK")
        elif command == "clear":
            entry.set_text("")
            reply("OK")
        else:
            reply("ERR")
    return True


GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(), GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      on_input)
Gtk.main()
