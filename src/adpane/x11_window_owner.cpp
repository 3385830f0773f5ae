/*
 * Asks the X server which local process made a window, with three requests in turn: the
 * extension's version, the window's attributes as proof that it exists, then its client's process
 * id. Each step needs the one before, and a failed one ends the lookup with nothing.
 */
#include "adpane/x11_window_owner.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

bool serverKnowsOwners(xcb_connection_t *connection)
{
    // This reply belongs to the connection's cache, so it stays a raw pointer and must not be
    // freed.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_res_id);
    if (extension == nullptr || !extension->present)
        return false;
    const ReplyPtr<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr));
    // Client id queries came with 1.2: a server at 1.1 is turned down, 1.2 and 2.0 pass.
    return version != nullptr && (version->server_major > 1 ||
                                  (version->server_major == 1 && version->server_minor >= 2));
}

} // namespace

std::optional<qint64> X11WindowOwner(xcb_connection_t *connection, quint64 window)
{
    // Identifiers have 32 bits; without the range check the cast below would turn 0x100000005 into
    // window 5.
    if (connection == nullptr || window == 0 || window > 0xffffffffU ||
        !serverKnowsOwners(connection))
        return std::nullopt;
    // The server names the client from the identifier's range alone, whether or not it holds
    // a window by that identifier.
    const auto id = static_cast<xcb_window_t>(window);
    const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, id), nullptr));
    if (attributes == nullptr)
        return std::nullopt;
    const xcb_res_client_id_spec_t spec = {id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const ReplyPtr<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
        connection, xcb_res_query_client_ids(connection, 1, &spec), nullptr));
    if (reply == nullptr)
        return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        // The length counts four-byte units, so one unit holds exactly one process id.
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(it.data) == 1)
            return qint64(*xcb_res_client_id_value_value(it.data));
    }
    return std::nullopt;
}
