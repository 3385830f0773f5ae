// gv-scripted-pane: plays the advertisement pane's program for the tests, saying on its line what
// the test wants (scripted_pane.h says how it is told).
#include "scripted_pane.h"
#include "adpane/pane_line.h"
#include "adpane/pane_protocol.h"
#include "adpane/x11_pane_token.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// A window of this process's own, mapped off the screen as the pane's is, a colour of its own,
// with `token` on it unless that is empty.
xcb_window_t makeWindow(xcb_connection_t *connection, int number, const QByteArray &token)
{
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = {0x00ff8c00U + uint32_t(number), 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -4000, -4000, 633,
                      169, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    const QByteArray name = "gv-scripted-pane " + QByteArray::number(number);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, uint32_t(name.size()), name.constData());
    if (!token.isEmpty())
        SetX11PaneToken(connection, window, token);
    xcb_map_window(connection, window);
    return window;
}

// The token the client sends first on the line, as the pane's program waits for it; empty when
// none comes.
QByteArray readToken(int descriptor)
{
    QByteArray received;
    while (!received.contains('\n') && received.size() < kPaneMaxLine) {
        pollfd watched = {descriptor, POLLIN, 0};
        if (::poll(&watched, 1, 10000) <= 0)
            break;
        char c = 0;
        if (::read(descriptor, &c, 1) <= 0)
            break;
        received += c;
    }
    return ReadPaneTokenLine(received).value_or(QByteArray());
}

// Waits until `descriptor` closes (or fails).
void waitForClose(int descriptor)
{
    char buffer[256];
    for (;;) {
        pollfd watched = {descriptor, POLLIN, 0};
        if (::poll(&watched, 1, -1) < 0)
            continue;
        if (::read(descriptor, buffer, sizeof buffer) <= 0)
            return;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const auto line = TakePaneLine(argc, argv);
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fputs("gv-scripted-pane: no X display\n", stderr);
        return 1;
    }
    const char *steps = std::getenv(kScriptedPaneSteps);
    const QByteArray token = line ? readToken(*line) : QByteArray();
    QByteArray forged = token;
    if (!forged.isEmpty())
        forged[0] = forged[0] == '0' ? '1' : '0';
    QByteArray reports;
    int windows = 0;
    for (const QByteArray &step : QByteArray(steps != nullptr ? steps : "").split(' ')) {
        if (step == "own")
            reports += PaneWindowLine(makeWindow(connection, ++windows, token));
        else if (step == "bare")
            reports += PaneWindowLine(makeWindow(connection, ++windows, {}));
        else if (step == "forged")
            reports += PaneWindowLine(makeWindow(connection, ++windows, forged));
        else if (step.startsWith("window="))
            reports += "window " + step.sliced(7) + '\n';
    }
    // Every window exists on the display before it is reported.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (line) {
        SendPaneLine(*line, reports);
        waitForClose(*line);
    } else {
        if (::write(STDOUT_FILENO, reports.constData(), std::size_t(reports.size())) < 0)
            return 1;
        waitForClose(STDIN_FILENO);
    }
    xcb_disconnect(connection);
    return 0;
}
