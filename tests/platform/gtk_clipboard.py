#!/usr/bin/python3
# The clipboard of a GTK 3 program, driven line by line on stdin:
#   own <hex of UTF-8 text> -> puts that text on the clipboard as GTK does, "OK"
#   dump                    -> "CLIP <target>=<hex> ..." for every target the clipboard's owner
#                              offers, sorted, protocol targets left out
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

PROTOCOL = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"}
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)


def reply(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def dump():
    ok, targets = clipboard.wait_for_targets()
    parts = []
    for name in sorted(t.name() for t in (targets if ok else [])):
        if name in PROTOCOL:
            continue
        contents = clipboard.wait_for_contents(Gdk.Atom.intern(name, False))
        data = contents.get_data() if contents is not None else b""
        parts.append("%s=%s" % (name, bytes(data).hex()))
    return "CLIP " + " ".join(parts)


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
        if command.startswith("own "):
            clipboard.set_text(bytes.fromhex(command[4:]).decode("utf-8"), -1)
            reply("OK")
        elif command == "dump":
            reply(dump())
        else:
            reply("ERR")
    return True


GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
reply("READY")
Gtk.main()
