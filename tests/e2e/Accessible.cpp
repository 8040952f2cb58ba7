/*
 * Reads another program's accessibility tree over AT-SPI for end-to-end tests. Every query goes
 * through walk(), which picks each desktop child whose name matches the program, ignoring case. It
 * then visits the showing nodes under that child depth-first and stops as soon as the visitor
 * returns true. The public functions differ only in their visitor: finding a button's screen
 * rectangle, counting buttons, collecting names and text, listing nodes, or running a named
 * action. GRef drops GObject references when it leaves scope, and GError values are freed through
 * succeeded().
 */
#include "Accessible.h"

// atspi pulls in GLib, whose headers must come after Qt's (QT_NO_KEYWORDS keeps "signals" free).
#include <atspi/atspi.h>
#include <functional>
#include <memory>

namespace {

// Deleter for the GObject-based AT-SPI objects; a GRef holds one owned reference and unrefs it
// once when it goes out of scope. A null pointer is skipped.
template <class T> struct Unref {
    void operator()(T* p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <class T> using GRef = std::unique_ptr<T, Unref<T>>;

// True when the call succeeded; an error is freed.
bool succeeded(GError*& error)
{
    // Resetting error to null matters because callers reuse one GError variable across several
    // calls, and GLib expects it to be null before each call.
    if (!error)
        return true;
    g_error_free(error);
    error = nullptr;
    return false;
}

QString nameOf(AtspiAccessible* node)
{
    GError* error = nullptr;
    // The name string is owned by the caller, so it is copied into a QString and then freed.
    gchar* name = atspi_accessible_get_name(node, &error);
    if (!succeeded(error))
        return {};
    const QString result = QString::fromUtf8(name);
    g_free(name);
    return result;
}

QString textOf(AtspiAccessible* node)
{
    GRef<AtspiText> text(atspi_accessible_get_text_iface(node));
    if (!text)
        return {};
    GError* error = nullptr;
    // Reads the whole text: count characters starting at offset 0. A node without a text interface
    // gives an empty string.
    const gint count = atspi_text_get_character_count(text.get(), &error);
    if (!succeeded(error))
        return {};
    gchar* chars = atspi_text_get_text(text.get(), 0, count, &error);
    if (!succeeded(error))
        return {};
    const QString result = QString::fromUtf8(chars);
    g_free(chars);
    return result;
}

bool hasState(AtspiAccessible* node, AtspiStateType state)
{
    // A null state set counts as not having the state.
    GRef<AtspiStateSet> states(atspi_accessible_get_state_set(node));
    return states && atspi_state_set_contains(states.get(), state);
}

std::optional<QRect> extentsOf(AtspiAccessible* node)
{
    GRef<AtspiComponent> component(atspi_accessible_get_component_iface(node));
    if (!component)
        return std::nullopt;
    GError* error = nullptr;
    AtspiRect* r = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
    if (!succeeded(error))
        return std::nullopt;
    const QRect rect(r->x, r->y, r->width, r->height);
    g_free(r);
    // Extents are in screen coordinates. A zero or negative width or height gives nullopt, so
    // callers treat an unsized node as having no place to click.
    return rect.isValid() ? std::optional<QRect>(rect) : std::nullopt;
}

// Calls visit for every showing node of the program's tree until it returns true.
void walk(const QString& application, const std::function<bool(AtspiAccessible*, AtspiRole)>& visit)
{
    // atspi_init() runs once per process, and later walks reuse its stored result.
    static const bool ready = atspi_init() >= 0;
    if (!ready)
        return;
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return;
    // The cache is cleared at each walk so that a tree changed since the last query is read
    // afresh.
    atspi_accessible_clear_cache(desktop.get());
    bool done = false;
    std::function<void(AtspiAccessible*, int)> descend = [&](AtspiAccessible* node, int depth) {
        // A depth above 60 stops the descent, which bounds the recursion.
        if (depth > 60 || done)
            return;
        GError* error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(node, &error);
        if (!succeeded(error))
            return;
        // The application node at depth 0 is visited even if it is not showing. Below it, a node
        // that is not showing is skipped along with its whole subtree.
        if (depth > 0 && !hasState(node, ATSPI_STATE_SHOWING))
            return;
        if (visit(node, role)) {
            done = true;
            return;
        }
        const int count = atspi_accessible_get_child_count(node, &error);
        if (!succeeded(error))
            return;
        for (int i = 0; i < count && !done; ++i) {
            // A child that fails to load is skipped, and its siblings are still visited.
            GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, &error));
            if (succeeded(error) && child)
                descend(child.get(), depth + 1);
        }
    };
    GError* error = nullptr;
    const int apps = atspi_accessible_get_child_count(desktop.get(), &error);
    if (!succeeded(error))
        return;
    for (int i = 0; i < apps && !done; ++i) {
        GRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        // Several applications can match the name; each one is walked in turn until a visitor ends
        // the walk.
        if (succeeded(error) && app && nameOf(app.get()).compare(application, Qt::CaseInsensitive) == 0)
            descend(app.get(), 0);
    }
}

std::optional<QRect> findButton(const QString& application, const QString& name, bool enabledOnly)
{
    std::optional<QRect> found;
    // A matching button without valid extents returns false and the walk goes on, so the first
    // matching button that has a screen rectangle wins.
    walk(application, [&](AtspiAccessible* node, AtspiRole role) {
        if (role != ATSPI_ROLE_PUSH_BUTTON || nameOf(node) != name ||
            (enabledOnly && !hasState(node, ATSPI_STATE_ENABLED)))
            return false;
        found = extentsOf(node);
        return found.has_value();
    });
    return found;
}

} // namespace

std::optional<QRect> Accessible::find(const QString& application, const QString& name)
{
    return findButton(application, name, false);
}

std::optional<QRect> Accessible::findEnabled(const QString& application, const QString& name)
{
    return findButton(application, name, true);
}

int Accessible::buttonCount(const QString& application, const QString& name)
{
    int count = 0;
    // The visitor always returns false, so every showing node of every matching application is
    // counted.
    walk(application, [&](AtspiAccessible* node, AtspiRole role) {
        if (role == ATSPI_ROLE_PUSH_BUTTON && nameOf(node) == name)
            ++count;
        return false;
    });
    return count;
}

QStringList Accessible::texts(const QString& application)
{
    QStringList out;
    walk(application, [&](AtspiAccessible* node, AtspiRole) {
        // A node can add both its name and its text, and repeated strings are kept.
        if (const QString name = nameOf(node); !name.isEmpty())
            out << name;
        if (const QString text = textOf(node); !text.isEmpty())
            out << text;
        return false;
    });
    return out;
}

namespace {

// Collects action names in AT-SPI order; a node without an action interface gives an empty list,
// and a name that fails to load is left out.
QStringList actionsOf(AtspiAccessible* node)
{
    QStringList names;
    GRef<AtspiAction> action(atspi_accessible_get_action_iface(node));
    if (!action)
        return names;
    GError* error = nullptr;
    const gint count = atspi_action_get_n_actions(action.get(), &error);
    if (!succeeded(error))
        return names;
    for (gint i = 0; i < count; ++i) {
        gchar* name = atspi_action_get_action_name(action.get(), i, &error);
        if (!succeeded(error))
            continue;
        names << QString::fromUtf8(name);
        g_free(name);
    }
    return names;
}

QString parentNameOf(AtspiAccessible* node)
{
    GError* error = nullptr;
    GRef<AtspiAccessible> parent(atspi_accessible_get_parent(node, &error));
    // An unreadable or missing parent gives an empty name, which only an empty parent argument can
    // match.
    return succeeded(error) && parent ? nameOf(parent.get()) : QString();
}

} // namespace

QList<Accessible::Node> Accessible::nodes(const QString& application)
{
    QList<Node> out;
    walk(application, [&](AtspiAccessible* node, AtspiRole) {
        GError* error = nullptr;
        gchar* role = atspi_accessible_get_role_name(node, &error);
        if (!succeeded(error))
            return false;
        // The role string from AT-SPI is copied into the Node and then freed below.
        out.append(Node{QString::fromUtf8(role), nameOf(node), parentNameOf(node), actionsOf(node),
                        hasState(node, ATSPI_STATE_FOCUSED)});
        g_free(role);
        return false;
    });
    return out;
}

bool Accessible::doAction(const QString& application, const QString& parent, const QString& name,
                          const QString& action)
{
    bool done = false;
    walk(application, [&](AtspiAccessible* node, AtspiRole) {
        if (nameOf(node) != name || parentNameOf(node) != parent)
            return false;
        // The position in the collected list is passed to atspi_action_do_action as the action's
        // number.
        const qsizetype index = actionsOf(node).indexOf(action);
        if (index < 0)
            return false;
        GRef<AtspiAction> actions(atspi_accessible_get_action_iface(node));
        if (!actions)
            return false;
        GError* error = nullptr;
        const bool pressed = atspi_action_do_action(actions.get(), gint(index), &error);
        done = succeeded(error) && pressed;
        // Returning true ends the walk at the first node matching the name, the parent and the
        // action, whether the action succeeded or not; done carries that result out.
        return true;
    });
    return done;
}
