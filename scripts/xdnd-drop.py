#!/usr/bin/python3
"""Drops one file on an X window through the X server's drag-and-drop protocol
(XDND), as a file manager does when a file is dragged onto a window: this
program is the drag source, offers the file as text/uri-list, and answers the
target's request for the data.

    /usr/bin/python3 scripts/xdnd-drop.py WINDOW X Y PATH

WINDOW is the X window id of the target (a top-level window that announces
XdndAware), X Y the drop point in root coordinates, PATH the Linux path of
the file. Exits 0 once the target has accepted the drop and said it finished;
1 when it refuses it or does not answer in time. Needs python3-xlib (Debian's
package, for the system's /usr/bin/python3).
"""
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display
from Xlib.protocol import event

XDND_VERSION = 5
ANSWER_SECONDS = 10  # per step; Wine answers within a fraction of a second


def main():
    if len(sys.argv) != 5:
        print("usage: xdnd-drop.py WINDOW X Y PATH", file=sys.stderr)
        return 2
    target_id, x, y, path = int(sys.argv[1], 0), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    screen = display.Display()
    atom = screen.intern_atom
    uri_list = atom("text/uri-list")
    selection = atom("XdndSelection")
    offered = ("file://" + urllib.parse.quote(path) + "\r\n").encode()

    target = screen.create_resource_object("window", target_id)
    aware = target.get_full_property(atom("XdndAware"), Xatom.ATOM)
    if aware is None or not aware.value:
        print(f"xdnd-drop: window {target_id:#x} does not take drops", file=sys.stderr)
        return 1
    # The source needs a window of its own: it owns the selection and receives the answers.
    source = screen.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly, X.CopyFromParent)
    source.set_selection_owner(selection, X.CurrentTime)

    def send(kind, *data):
        padded = list(data) + [0] * (5 - len(data))
        message = event.ClientMessage(window=target, client_type=atom(kind), data=(32, padded))
        target.send_event(message, X.NoEventMask)
        screen.flush()

    def answer(request):
        # The target converts the selection to read the file list.
        property_name = request.property or request.target
        if request.selection == selection and request.target == uri_list:
            request.requestor.change_property(property_name, uri_list, 8, offered)
        else:
            property_name = X.NONE
        request.requestor.send_event(event.SelectionNotify(
            time=request.time, requestor=request.requestor, selection=request.selection,
            target=request.target, property=property_name))
        screen.flush()

    def wait_for(kind):
        # Handles the target's data requests meanwhile; None when no answer comes in time.
        wanted = atom(kind)
        end = time.monotonic() + ANSWER_SECONDS
        while time.monotonic() < end:
            while screen.pending_events():
                received = screen.next_event()
                if received.type == X.SelectionRequest:
                    answer(received)
                elif received.type == X.ClientMessage and received.client_type == wanted:
                    return received.data[1]
            time.sleep(0.01)
        return None

    version = min(XDND_VERSION, aware.value[0])
    send("XdndEnter", source.id, version << 24, uri_list)
    send("XdndPosition", source.id, 0, (x << 16) | y, X.CurrentTime, atom("XdndActionCopy"))
    status = wait_for("XdndStatus")
    if status is None or not status[1] & 1:
        send("XdndLeave", source.id)
        print("xdnd-drop: the window " + ("did not answer" if status is None else "refused the drop"), file=sys.stderr)
        return 1
    send("XdndDrop", source.id, 0, X.CurrentTime)
    if wait_for("XdndFinished") is None:
        print("xdnd-drop: the window did not finish the drop", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
