#include "adpane/x11_pane_token.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char kAtomName[] = "_GORVATH_ADVERT_PANE_TOKEN";
// Longer than any token: a longer value is read only far enough to be seen as none.
constexpr uint32_t kMostWords = 32;

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// The property's atom; none when `create` is false and no client has made it yet, which means
// that no window carries a token.
xcb_atom_t tokenAtom(xcb_connection_t *connection, bool create)
{
    const ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, create ? 0 : 1, uint16_t(std::strlen(kAtomName)), kAtomName),
        nullptr));
    return atom != nullptr ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool isWindowId(quint64 window)
{
    return window != 0 && window <= 0xffffffffU;
}

} // namespace

bool SetX11PaneToken(xcb_connection_t *connection, quint64 window, const QByteArray &token)
{
    if (connection == nullptr || !isWindowId(window))
        return false;
    const xcb_atom_t atom = tokenAtom(connection, true);
    if (atom == XCB_ATOM_NONE)
        return false;
    const xcb_void_cookie_t cookie =
        xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window), atom,
                                    XCB_ATOM_STRING, 8, uint32_t(token.size()), token.constData());
    const ReplyPtr<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    return error == nullptr;
}

std::optional<QByteArray> X11PaneToken(xcb_connection_t *connection, quint64 window)
{
    if (connection == nullptr || !isWindowId(window))
        return std::nullopt;
    const xcb_atom_t atom = tokenAtom(connection, false);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    const ReplyPtr<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(window), atom, XCB_ATOM_STRING, 0, kMostWords),
        nullptr));
    if (property == nullptr || property->type != XCB_ATOM_STRING || property->format != 8 ||
        property->bytes_after != 0)
        return std::nullopt;
    return QByteArray(static_cast<const char *>(xcb_get_property_value(property.get())),
                      xcb_get_property_value_length(property.get()));
}
