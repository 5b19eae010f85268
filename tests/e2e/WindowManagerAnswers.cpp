// Waits until the window manager handles requests, as the bench needs it to
// before its first showing: asks for the frame extents of a window of its
// own, never shown (a _NET_REQUEST_FRAME_EXTENTS message, as the bench
// sends), and waits for the window manager to set them. A window manager
// announces itself (_NET_SUPPORTING_WM_CHECK, _NET_SUPPORTED) before it
// listens for requests on the root window, and a request sent meanwhile
// reaches nobody: so the request is sent again every tenth of a second until
// the answer comes.
//   qbtest_wm_answers SECONDS
// Exit status 0 once the answer came, 1 when SECONDS passed without one, 2
// when there is no display.
#include <xcb/xcb.h>

#include <poll.h>
#include <time.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

long long nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char **argv)
{
    const long long seconds = argc > 1 ? std::atoll(argv[1]) : 60;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "qbtest_wm_answers: no display\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");

    // The property change is selected as the window is made: no answer can
    // come before it is listened for.
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(c, "_NET_REQUEST_FRAME_EXTENTS");

    const long long end = nowMs() + seconds * 1000;
    for (long long next = 0;;) {
        if (nowMs() >= next) {
            xcb_send_event(c, 0, screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&message));
            xcb_flush(c);
            next = nowMs() + 100;
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const bool answer = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                                reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == extents;
            std::free(event);
            if (answer) {
                xcb_disconnect(c);
                return 0;
            }
        }
        if (xcb_connection_has_error(c))
            break;
        const long long left = end - nowMs();
        if (left <= 0)
            break;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left < 100 ? left : 100));
    }
    std::fprintf(stderr, "qbtest_wm_answers: the window manager did not answer in %lld s\n", seconds);
    xcb_disconnect(c);
    return 1;
}
