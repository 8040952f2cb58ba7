/*
 * Reads what a running program exposes through AT-SPI. walk picks the desktop's application nodes
 * whose name matches without regard to case and goes depth-first through their showing
 * descendants, handing each to a visitor. texts collects every non-empty name and text, and
 * buttonCount counts push buttons with an exact name. GLib objects sit in GRef so they are
 * unreferenced on leaving scope, and a GError makes the node or child concerned be skipped instead
 * of ending the walk.
 */
#include "AccessibleText.h"

// atspi pulls in GLib, whose headers must come after Qt's (QT_NO_KEYWORDS keeps "signals" free).
#include <atspi/atspi.h>
#include <functional>
#include <memory>

namespace {

// Deleter for unique_ptr: ignores null and drops one GObject reference.
template <class T> struct Unref {
    void operator()(T* p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <class T> using GRef = std::unique_ptr<T, Unref<T>>;

// Returns an empty string when the name cannot be read; the GLib string is copied into a QString
// before it is freed.
QString nameOf(AtspiAccessible* node)
{
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(node, &error);
    if (error) {
        g_error_free(error);
        return {};
    }
    const QString result = QString::fromUtf8(name);
    g_free(name);
    return result;
}

// Nodes without a text interface, or whose count or text cannot be read, give an empty string;
// otherwise characters 0 to count are read.
QString textOf(AtspiAccessible* node)
{
    GRef<AtspiText> text(atspi_accessible_get_text_iface(node));
    if (!text)
        return {};
    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(text.get(), &error);
    if (error) {
        g_error_free(error);
        return {};
    }
    gchar* chars = atspi_text_get_text(text.get(), 0, count, &error);
    if (error) {
        g_error_free(error);
        return {};
    }
    const QString result = QString::fromUtf8(chars);
    g_free(chars);
    return result;
}

// A node whose state set cannot be fetched counts as not showing.
bool isShowing(AtspiAccessible* node)
{
    GRef<AtspiStateSet> states(atspi_accessible_get_state_set(node));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
}

// Calls visit for every node of the program's tree that is showing.
void walk(const QString& application, const std::function<void(AtspiAccessible*, AtspiRole)>& visit)
{
    // Initialised once per process; if it fails, every later walk returns without visiting
    // anything.
    static const bool ready = atspi_init() >= 0;
    if (!ready)
        return;
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return;
    // Cleared so names and states come from the programs now, not from an earlier walk.
    atspi_accessible_clear_cache(desktop.get());
    std::function<void(AtspiAccessible*, int)> descend = [&](AtspiAccessible* node, int depth) {
        // Caps recursion at 60 levels below the application node.
        if (depth > 60)
            return;
        GError* error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(node, &error);
        if (error) {
            g_error_free(error);
            return;
        }
        // The application node at depth 0 is visited without the showing check; below it, a node
        // that is not showing is skipped along with its whole subtree.
        if (depth > 0 && !isShowing(node))
            return;
        visit(node, role);
        const int count = atspi_accessible_get_child_count(node, &error);
        if (error) {
            g_error_free(error);
            return;
        }
        for (int i = 0; i < count; ++i) {
            GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, &error));
            if (error) {
                g_error_free(error);
                // GLib needs the error pointer reset to null before it is passed to the next call.
                error = nullptr;
                continue;
            }
            if (child)
                descend(child.get(), depth + 1);
        }
    };
    GError* error = nullptr;
    const int apps = atspi_accessible_get_child_count(desktop.get(), &error);
    if (error) {
        g_error_free(error);
        return;
    }
    for (int i = 0; i < apps; ++i) {
        GRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        if (error) {
            g_error_free(error);
            error = nullptr;
            continue;
        }
        // Every application whose name matches is walked, so two running copies both contribute.
        if (app && nameOf(app.get()).compare(application, Qt::CaseInsensitive) == 0)
            descend(app.get(), 0);
    }
}

} // namespace

QStringList AccessibleText::texts(const QString& application)
{
    QStringList out;
    // A node can add two entries, its name and its text, and both are added even when they are
    // equal.
    walk(application, [&](AtspiAccessible* node, AtspiRole) {
        const QString name = nameOf(node);
        if (!name.isEmpty())
            out << name;
        const QString text = textOf(node);
        if (!text.isEmpty())
            out << text;
    });
    return out;
}

int AccessibleText::buttonCount(const QString& application, const QString& name)
{
    int count = 0;
    walk(application, [&](AtspiAccessible* node, AtspiRole role) {
        // Unlike the application name, the button name must match exactly, case included.
        if (role == ATSPI_ROLE_PUSH_BUTTON && nameOf(node) == name)
            ++count;
    });
    return count;
}
