/*
 * Reads the frame that an X11 window manager puts around a top-level window, using the xcb
 * connection behind Qt's native X11 interface. askBeforeShowing first checks the root's
 * _NET_SUPPORTED list, then makes the native window through winId(), sends
 * _NET_REQUEST_FRAME_EXTENTS to that window's root, and polls _NET_FRAME_EXTENTS every millisecond
 * until an answer arrives or answerWaitMs runs out. reported reads the property once, and only for
 * a native window that already exists. Both functions convert device pixels to the widget's
 * pixels, and each xcb reply is freed by Reply on every return path.
 */
#include "X11FrameExtents.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

// The longest time askBeforeShowing polls, in milliseconds, before it gives up with nullopt.
constexpr int answerWaitMs = 1000;

// xcb hands each reply back as malloc'd memory, so it is given back with free.
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t *x11Connection()
{
    // This is nullptr when there is no application or it runs on another platform, and each caller
    // then returns nullopt.
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // only_if_exists is 0, so an unknown name is interned rather than answered with NONE; NONE
    // comes only from a failed reply.
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t rootOf(xcb_connection_t *c, xcb_window_t window)
{
    const Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

// Whether the window manager lists the atom in _NET_SUPPORTED on the root.
bool supported(xcb_connection_t *c, xcb_window_t root, xcb_atom_t wanted)
{
    // The length is counted in 32-bit units, so up to 4096 atoms are read; value_length is in
    // bytes, hence the division by 4.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, wanted) != atoms + count;
}

// The _NET_FRAME_EXTENTS property (the atom given) in device pixels:
// left, right, top, bottom.
std::optional<QMargins> readExtents(xcb_connection_t *c, xcb_window_t window, xcb_atom_t extents)
{
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    // Exactly 16 bytes means four 32-bit CARDINALs; a partial or absent property counts as no
    // answer yet.
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // A frame wider than any screen is no frame a window manager draws.
    constexpr uint32_t widest = 1 << 15;
    // Any side over 32768 rejects the whole frame, which also keeps each value inside int when it
    // is converted.
    if (std::any_of(v, v + 4, [](uint32_t e) { return e > widest; }))
        return std::nullopt;
    // The property's order is left, right, top, bottom, while QMargins takes left, top, right,
    // bottom.
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

QMargins inWindowPixels(const QMargins &device, const QWidget &window)
{
    // At ratio 2, device margins of 8 and 46 become 4 and 23; at ratio 1.5, a margin of 5 becomes
    // qRound(3.33), which is 3.
    const qreal ratio = window.devicePixelRatioF();
    const auto scaled = [ratio](int e) { return qRound(e / ratio); };
    return {scaled(device.left()), scaled(device.top()), scaled(device.right()), scaled(device.bottom())};
}

void sendRequest(xcb_connection_t *c, xcb_window_t root, xcb_window_t window)
{
    // The zero-initialised message leaves all data words empty, and the window it concerns goes in
    // the window field.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    // Flushing makes the request leave before polling starts, and polling would not flush it
    // otherwise.
    xcb_flush(c);
}

} // namespace

std::optional<QMargins> X11FrameExtents::askBeforeShowing(QWidget &window)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window.isWindow())
        return std::nullopt;
    // The root first: the native window is made only where the answer can come.
    const xcb_window_t firstRoot = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (!supported(c, firstRoot, atom(c, "_NET_REQUEST_FRAME_EXTENTS")))
        return std::nullopt;
    // winId() makes the native window if there is none yet; the root is then taken from that
    // window, not from the first screen.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = rootOf(c, id);
    if (root == XCB_WINDOW_NONE)
        return std::nullopt;
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    sendRequest(c, root, id);
    QElapsedTimer waited;
    waited.start();
    // The loop blocks the calling thread and processes no events; each round asks the server
    // directly for the property.
    for (;;) {
        if (const auto device = readExtents(c, id, extents))
            return inWindowPixels(*device, window);
        if (waited.elapsed() >= answerWaitMs)
            return std::nullopt;
        QThread::msleep(1);
    }
}

std::optional<QMargins> X11FrameExtents::reported(const QWidget &window) const
{
    xcb_connection_t *c = x11Connection();
    // internalWinId() is zero before the native window exists, and unlike winId() it does not make
    // one.
    if (!c || !window.isWindow() || !window.internalWinId())
        return std::nullopt;
    const auto device =
        readExtents(c, static_cast<xcb_window_t>(window.internalWinId()), atom(c, "_NET_FRAME_EXTENTS"));
    if (!device)
        return std::nullopt;
    return inWindowPixels(*device, window);
}
