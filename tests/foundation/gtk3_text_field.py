#!/usr/bin/python3
# A GTK 3 window with a focused text entry, driven line by line on stdin like the Qt text-field
# program (tests/platform/textfield_helper.cpp), so that TextFieldClient drives either:
#   text           -> "TEXT <hex of the entry's UTF-8 text>"
#   select <words> -> sets the entry to <words>, selects all, "OK"
# At start: "READY <window id>" once the window is shown and has the focus.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402, F401

window = Gtk.Window(title="talvori gtk3 field")
window.set_default_size(400, 40)
entry = Gtk.Entry()
window.add(entry)
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()
entry.grab_focus()


def reply(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def when_ready():
    if not (window.is_active() and entry.has_focus()):
        window.present()
        return True
    reply("READY %d" % window.get_window().get_xid())
    return False


def on_input(source, condition):
    line = sys.stdin.buffer.readline()
    if not line:
        Gtk.main_quit()
        return False
    line = line.rstrip(b"\n")
    if line == b"text":
        reply("TEXT " + entry.get_text().encode("utf-8").hex())
    elif line.startswith(b"select "):
        entry.set_text(line[7:].decode("utf-8"))
        entry.grab_focus()
        entry.select_region(0, -1)
        reply("OK")
    else:
        reply("ERR")
    return True


GLib.timeout_add(50, when_ready)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
Gtk.main()
