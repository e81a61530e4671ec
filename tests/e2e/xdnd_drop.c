/* Drops a file on the window under a screen point the way an X file manager does, with the XDND
 * protocol, so that the end-to-end test can drop a file on the viewer running under wine.
 *
 *   xdnd_drop X Y PATH     exit 0 once the target has taken the drop, 1 when it refused or never
 *                          answered, 2 for bad arguments or no display
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

/* The display is shared by every helper, and main opens it before any of them run. */
static Display* display;
/* This 1x1 window is never mapped; it identifies the drag source in each message and owns
   XdndSelection, so the target's data request comes back to it. */
static Window source;

/* With only_if_exists False, a name that is not yet interned gets a new atom instead of None. */
static Atom A(const char* name) { return XInternAtom(display, name, False); }

/* A window takes drops when it has any XdndAware property; the type comes back as None when the
   property is absent, and a failed read also counts as not aware. */
static int IsAware(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(display, w, A("XdndAware"), 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success)
        return 0;
    if (data) XFree(data);
    return type != None;
}

static void Send(Window target, const char* message, long l1, long l2, long l3, long l4) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = A(message);
    /* In format 32, l[0] carries the source window as the XDND messages require, and the four
       arguments fill l[1] to l[4]. */
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    /* With no event mask and no propagation, the event goes to the target window's owning client,
       and the flush sends it at once rather than leaving it buffered. */
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

/* The next event, or 0 when none came within the deadline. */
static int NextEvent(XEvent* event, time_t deadline) {
    /* select waits at most 100 ms for data on the connection, so the deadline is checked at least
       that often even when the target is silent; because time() counts whole seconds, the deadline
       can be reached up to a second early or late. */
    while (!XPending(display)) {
        if (time(NULL) >= deadline) return 0;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        struct timeval wait = {0, 100000};
        select(ConnectionNumber(display) + 1, &fds, NULL, NULL, &wait);
    }
    XNextEvent(display, event);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int x = atoi(argv[1]), y = atoi(argv[2]);
    display = XOpenDisplay(NULL);
    if (!display) return 2;
    const Window root = DefaultRootWindow(display);
    source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);

    /* The deepest window under the point that takes drops. */
    Window target = None, current = root, child;
    int wx, wy;
    /* The walk goes down from the root, one child under the point at a time, and each aware window
       replaces the one before it, so the deepest wins; it stops when XTranslateCoordinates reports
       no child under the point. */
    while (current != None) {
        if (current != root && IsAware(current)) target = current;
        if (!XTranslateCoordinates(display, root, current, x, y, &wx, &wy, &child)) break;
        current = child;
    }
    if (target == None) {
        fprintf(stderr, "xdnd_drop: no window at %d, %d takes drops\n", x, y);
        return 1;
    }

    char uri[4200];
    snprintf(uri, sizeof uri, "file://%s\r\n", argv[3]);
    const Atom uriList = A("text/uri-list");
    XSetSelectionOwner(display, A("XdndSelection"), source, CurrentTime);
    /* The version sits in the top byte of l[1]; l[2] names the one offered type, and the two
       remaining slots are empty. */
    Send(target, "XdndEnter", 5L << 24, (long)uriList, None, None);
    /* The root coordinates are packed as x in the high 16 bits and y in the low 16 bits, and copy
       is the action offered. */
    Send(target, "XdndPosition", 0, ((long)x << 16) | y, CurrentTime, (long)A("XdndActionCopy"));

    const time_t deadline = time(NULL) + 10;
    XEvent event;
    int dropped = 0;
    while (NextEvent(&event, deadline)) {
        /* The target fetches the dropped data by converting XdndSelection; only a text/uri-list
           request gets the URI written, and any other request is answered with property None,
           which refuses it. */
        if (event.type == SelectionRequest) {
            XSelectionRequestEvent* request = &event.xselectionrequest;
            XEvent reply;
            memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request->requestor;
            reply.xselection.selection = request->selection;
            reply.xselection.target = request->target;
            reply.xselection.time = request->time;
            reply.xselection.property = None;
            if (request->target == uriList) {
                XChangeProperty(display, request->requestor, request->property, uriList, 8, PropModeReplace,
                                (const unsigned char*)uri, (int)strlen(uri));
                reply.xselection.property = request->property;
            }
            XSendEvent(display, request->requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == A("XdndStatus")) {
            /* Bit 0 of l[1] is the target's accept flag; when it is clear, the source leaves so
               the target can drop its drag state. */
            if (!(event.xclient.data.l[1] & 1)) {
                fprintf(stderr, "xdnd_drop: the window refuses the drop\n");
                Send(target, "XdndLeave", 0, 0, 0, 0);
                return 1;
            }
            /* The target may send more than one status, but only the first one that accepts
               triggers a drop. */
            if (!dropped) Send(target, "XdndDrop", 0, CurrentTime, 0, 0);
            dropped = 1;
        } else if (event.type == ClientMessage && event.xclient.message_type == A("XdndFinished")) {
            return 0;
        }
    }
    /* The loop ends here only when ten seconds pass without XdndFinished. */
    fprintf(stderr, "xdnd_drop: no answer from the window\n");
    return 1;
}
