/*
 * Opens a short-lived connection, looks up two protocol atoms, sends the client message and waits
 * for the server's verdict. True means that the server took the event, not that the window has
 * closed.
 */
#include "support/x_window.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace testsupport {

namespace {

// The 0 lets the server create a missing atom, so XCB_ATOM_NONE means that the request failed.
xcb_atom_t Atom(xcb_connection_t* AConnection, const char* AName) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        AConnection, xcb_intern_atom(AConnection, 0, static_cast<uint16_t>(std::strlen(AName)), AName),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

bool RequestWindowClose(const QString& ADisplay, uint64_t AWindow) {
    xcb_connection_t* connection = xcb_connect(ADisplay.toLocal8Bit().constData(), nullptr);
    // Even a failed xcb_connect returns an object that must be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(connection, "WM_DELETE_WINDOW");
    bool sent = false;
    if (protocols != XCB_ATOM_NONE && deleteWindow != XCB_ATOM_NONE) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(AWindow);
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // An empty event mask sends the event to the client that created the window. The check
        // below waits until the server has processed it.
        const xcb_void_cookie_t cookie = xcb_send_event_checked(
            connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_generic_error_t* error = xcb_request_check(connection, cookie);
        sent = error == nullptr;
        std::free(error);
    }
    xcb_disconnect(connection);
    return sent;
}

} // namespace testsupport
