#!/usr/bin/python3
# A GTK 4 window for the edit observer's desktop test: a focused text view holding the text given
# (caret at its end) and a password entry below it. Prints "ready" once shown.
#   gtk4_text_view.py <title> <text>
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402


def activate(app):
    window = Gtk.ApplicationWindow(application=app, title=sys.argv[1])
    window.set_default_size(500, 300)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    scrolled = Gtk.ScrolledWindow(vexpand=True)
    view = Gtk.TextView()
    buffer = view.get_buffer()
    buffer.set_text(sys.argv[2])
    buffer.place_cursor(buffer.get_end_iter())
    scrolled.set_child(view)
    box.append(scrolled)
    password = Gtk.PasswordEntry()
    password.set_text("hunter2")
    box.append(password)
    window.set_child(box)
    window.present()
    view.grab_focus()

    def ready():
        print("ready", flush=True)
        return False

    GLib.idle_add(ready)


app = Gtk.Application()
app.connect("activate", activate)
app.run([])
