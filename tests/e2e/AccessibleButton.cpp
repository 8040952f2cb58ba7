/*
 * Finds a showing push button by accessible name in another program over AT-SPI and returns its
 * screen rectangle. findIn() starts AT-SPI once, clears the desktop cache and searches each
 * desktop child whose name matches the program, ignoring case. search() recurses depth-first up to
 * depth 40 and returns the first showing button with a valid rectangle, also requiring it to be
 * enabled when asked. AT-SPI errors are freed where they occur.
 */
#include "AccessibleButton.h"

// atspi pulls in GLib, whose headers must come after Qt's (QT_NO_KEYWORDS keeps "signals" free).
#include <atspi/atspi.h>
#include <memory>

namespace {

template <class T> struct Unref {
    void operator()(T* p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <class T> using GRef = std::unique_ptr<T, Unref<T>>;

QString nameOf(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(accessible, &error);
    if (error) {
        g_error_free(error);
        return {};
    }
    const QString result = QString::fromUtf8(name);
    g_free(name);
    return result;
}

bool isShowing(AtspiAccessible* accessible)
{
    GRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
}

bool isEnabled(AtspiAccessible* accessible)
{
    GRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_ENABLED);
}

std::optional<QRect> search(AtspiAccessible* node, const QString& name, int depth, bool enabledOnly = false)
{
    // A depth above 40 ends this branch with nothing found.
    if (depth > 40)
        return std::nullopt;
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(node, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    // Showing is checked only for the button itself, so the children of a node not reported as
    // showing are still searched.
    if (role == ATSPI_ROLE_PUSH_BUTTON && nameOf(node) == name && isShowing(node) &&
        (!enabledOnly || isEnabled(node))) {
        GRef<AtspiComponent> component(atspi_accessible_get_component_iface(node));
        if (component) {
            AtspiRect* r = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
            // An extents error ends this branch with nothing found, without trying the node's
            // children.
            if (error) {
                g_error_free(error);
                return std::nullopt;
            }
            const QRect rect(r->x, r->y, r->width, r->height);
            g_free(r);
            // A zero-sized rectangle is not returned, and the search goes on into the children.
            if (rect.isValid())
                return rect;
        }
    }
    const int count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    for (int i = 0; i < count; ++i) {
        GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, &error));
        // The error is reset so that the next child's call starts with a null GError, as GLib
        // requires.
        if (error) {
            g_error_free(error);
            error = nullptr;
            continue;
        }
        if (child)
            if (auto found = search(child.get(), name, depth + 1, enabledOnly))
                return found;
    }
    return std::nullopt;
}

std::optional<QRect> findIn(const QString& application, const QString& name, bool enabledOnly)
{
    // atspi_init() runs once per process, and later calls reuse its result.
    static const bool ready = atspi_init() >= 0;
    if (!ready)
        return std::nullopt;
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::nullopt;
    // Clearing the cache makes each lookup read the current tree rather than data from an earlier
    // call.
    atspi_accessible_clear_cache(desktop.get());
    GError* error = nullptr;
    const int apps = atspi_accessible_get_child_count(desktop.get(), &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    for (int i = 0; i < apps; ++i) {
        GRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        if (error) {
            g_error_free(error);
            error = nullptr;
            continue;
        }
        // Applications are tried in desktop order, and the first one that yields a button ends the
        // loop.
        if (app && nameOf(app.get()).compare(application, Qt::CaseInsensitive) == 0)
            if (auto found = search(app.get(), name, 0, enabledOnly))
                return found;
    }
    return std::nullopt;
}
} // namespace

std::optional<QRect> AccessibleButton::find(const QString& application, const QString& name)
{
    return findIn(application, name, false);
}

std::optional<QRect> AccessibleButton::findEnabled(const QString& application, const QString& name)
{
    return findIn(application, name, true);
}
