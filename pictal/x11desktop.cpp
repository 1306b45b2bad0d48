/*
 * Asks the X server about other programs' windows and the clipboard through xcb, on the connection
 * Qt already holds. Both public functions fetch that connection first and give their empty answer
 * without it. The window search goes from a root window to its children, then to each child's
 * attributes and geometry. Replies are held by an owning pointer, so early returns free them too.
 */
#include "x11desktop.h"

#include <QGuiApplication>

#include <cstdlib>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

namespace
{
// xcb allocates replies with malloc, so they must go back through free, not delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t *x11Connection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                              : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Each screen has its own root, and a query-tree reply names the one its window belongs to. With
// no window, or one that is already gone, the first screen's root serves.
xcb_window_t rootOf(xcb_connection_t *connection, WId window)
{
    if (window != 0) {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(
            connection, xcb_query_tree(connection, xcb_window_t(window)), nullptr));
        if (tree)
            return tree->root;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    return setup ? xcb_setup_roots_iterator(setup).data->root : xcb_window_t(XCB_WINDOW_NONE);
}
} // namespace

std::optional<QRect> topLevelWindowRectAt(const QPoint &point, WId ignored)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return std::nullopt;

    const xcb_window_t root = rootOf(connection, ignored);
    if (root == XCB_WINDOW_NONE)
        return std::nullopt;
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return std::nullopt;
    // This array lies inside the reply, so `tree` must outlive both loops.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    // Ask for every child's state at once rather than one round trip per window.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    attributes.reserve(size_t(count));
    geometries.reserve(size_t(count));
    // These calls only queue requests; the cookies are redeemed below by the same index, so both
    // vectors must stay parallel to `children`.
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(connection, children[i]));
        geometries.push_back(xcb_get_geometry(connection, children[i]));
    }

    std::optional<QRect> found;
    // The children come bottom first; the topmost match wins. Every reply is still
    // collected so that none is left behind in the connection.
    for (int i = count - 1; i >= 0; --i) {
        const Reply<xcb_get_window_attributes_reply_t> state(
            xcb_get_window_attributes_reply(connection, attributes[size_t(i)], nullptr));
        const Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, geometries[size_t(i)], nullptr));
        // A window destroyed since the tree was read has null replies and is passed over.
        if (found || !state || !geometry || children[i] == xcb_window_t(ignored))
            continue;
        if (state->map_state != XCB_MAP_STATE_VIEWABLE
            || state->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        // X gives the size without the border, but x and y mark the outer corner. With x 10, width
        // 100 and border 2, the rectangle spans 10 to 113.
        const int border = 2 * geometry->border_width;
        const QRect outer(geometry->x, geometry->y, geometry->width + border,
                          geometry->height + border);
        if (outer.contains(point))
            found = outer;
    }
    return found;
}

bool clipboardManagerRunning()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    static constexpr char name[] = "CLIPBOARD_MANAGER";
    // The 1 means "only if it exists": a name nobody has interned gives no atom, hence no owner.
    const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}
