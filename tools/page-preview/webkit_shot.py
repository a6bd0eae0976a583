"""Loads one page in WebKitGTK and saves a PNG of the window once the page has settled.

Usage: python3 webkit_shot.py URL OUT.png WIDTH HEIGHT (needs a display; run under xvfb-run).
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

url, out, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
window = Gtk.OffscreenWindow()
view = WebKit2.WebView()
view.set_size_request(width, height)
window.add(view)
window.show_all()
manager = view.get_settings()
manager.set_enable_write_console_messages_to_stdout(True)


def save():
    view.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None, finished)
    return False


def finished(source, result):
    surface = view.get_snapshot_finish(result)
    surface.write_to_png(out)
    Gtk.main_quit()


view.load_uri(url)
GLib.timeout_add(2500, save)
GLib.timeout_add(15000, Gtk.main_quit)
Gtk.main()
