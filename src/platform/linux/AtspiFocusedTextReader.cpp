#include "platform/linux/AtspiFocusedTextReader.h"

#include <QByteArray>
#include <QList>

#include <atspi/atspi.h>
#include <unistd.h>

namespace {

// A hung application must not freeze our main thread for long.
constexpr int callTimeoutMs = 1000;
// Enough for any form; a search stops here rather than walk a huge document.
constexpr int maxSearchedNodes = 4000;

template <typename T> struct GObjectDeleter {
    void operator()(T* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GRef = std::unique_ptr<T, GObjectDeleter<T>>;

void clearError(GError*& error)
{
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
}

class AtspiTextElement final : public TextElement {
public:
    explicit AtspiTextElement(AtspiAccessible* accessible) : m_accessible(accessible)
    {
        g_object_ref(m_accessible);
        AtspiObject* object = ATSPI_OBJECT(m_accessible);
        m_identity = QString::fromUtf8(object->app ? object->app->bus_name : "") + QLatin1Char(':') +
                     QString::fromUtf8(object->path);
    }
    ~AtspiTextElement() override { g_object_unref(m_accessible); }
    QString identity() const override { return m_identity; }
    AtspiAccessible* accessible() const { return m_accessible; }

private:
    AtspiAccessible* m_accessible;
    QString m_identity;
};

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    GRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

bool isAcceptedRole(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    if (error) {
        clearError(error);
        return false;
    }
    // A password field has a role of its own and is never accepted.
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_COMBO_BOX;
}

// The focused descendant through the Collection interface: one call where it is offered.
AtspiAccessible* focusedByCollection(AtspiAccessible* window, bool* supported)
{
    *supported = false;
    GRef<AtspiCollection> collection(atspi_accessible_get_collection_iface(window));
    if (!collection)
        return nullptr;
    GRef<AtspiStateSet> states(atspi_state_set_new(nullptr));
    atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
    GRef<AtspiMatchRule> rule(atspi_match_rule_new(
        states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
        ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
    GError* error = nullptr;
    GArray* matches = atspi_collection_get_matches(collection.get(), rule.get(),
                                                   ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
    if (error) {
        clearError(error);
        return nullptr;
    }
    *supported = true;
    AtspiAccessible* found = nullptr;
    if (matches) {
        if (matches->len > 0)
            found = static_cast<AtspiAccessible*>(g_object_ref(g_array_index(matches, AtspiAccessible*, 0)));
        for (guint i = 0; i < matches->len; ++i)
            g_object_unref(g_array_index(matches, AtspiAccessible*, i));
        g_array_free(matches, TRUE);
    }
    return found;
}

// Depth-first search of the showing part of the tree for the focused element.
AtspiAccessible* focusedBySearch(AtspiAccessible* root, int& budget)
{
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(root, &error);
    if (error) {
        clearError(error);
        return nullptr;
    }
    for (int i = 0; i < count && budget > 0; ++i) {
        GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(root, i, &error));
        clearError(error);
        if (!child)
            continue;
        --budget;
        GRef<AtspiStateSet> states(atspi_accessible_get_state_set(child.get()));
        if (!states)
            continue;
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
            return child.release();
        if (!atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
            continue;
        if (AtspiAccessible* found = focusedBySearch(child.get(), budget))
            return found;
    }
    return nullptr;
}

AtspiAccessible* activeWindowOf(AtspiAccessible* application)
{
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(application, &error);
    if (error) {
        clearError(error);
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        GRef<AtspiAccessible> window(atspi_accessible_get_child_at_index(application, i, &error));
        clearError(error);
        if (window && hasState(window.get(), ATSPI_STATE_ACTIVE))
            return window.release();
    }
    return nullptr;
}

} // namespace

AtspiFocusedTextReader::AtspiFocusedTextReader()
{
    // 0: initialised now; 1: already initialised by someone else in this process.
    const int status = atspi_init();
    m_available = status == 0 || status == 1;
    if (m_available)
        atspi_set_timeout(callTimeoutMs, callTimeoutMs);
}

AtspiFocusedTextReader::~AtspiFocusedTextReader() = default;

TextElementRef AtspiFocusedTextReader::focusedTextElement()
{
    if (!m_available)
        return nullptr;
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    // States and children change without us listening for events: read them afresh.
    atspi_accessible_clear_cache(desktop.get());
    GError* error = nullptr;
    const int applications = atspi_accessible_get_child_count(desktop.get(), &error);
    if (error) {
        clearError(error);
        return nullptr;
    }
    const guint ownPid = guint(getpid());
    for (int i = 0; i < applications; ++i) {
        GRef<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        clearError(error);
        if (!application)
            continue;
        // Asking ourselves over D-Bus from the main thread would block until the time-out.
        const guint pid = atspi_accessible_get_process_id(application.get(), &error);
        clearError(error);
        if (pid == ownPid)
            continue;
        GRef<AtspiAccessible> window(activeWindowOf(application.get()));
        if (!window)
            continue;
        bool collectionSupported = false;
        GRef<AtspiAccessible> focused(focusedByCollection(window.get(), &collectionSupported));
        if (!collectionSupported) {
            int budget = maxSearchedNodes;
            focused.reset(focusedBySearch(window.get(), budget));
        }
        if (!focused)
            continue; // a window still marked active by an application that lost the focus
        if (!isAcceptedRole(focused.get()))
            return nullptr;
        return std::make_shared<AtspiTextElement>(focused.get());
    }
    return nullptr;
}

std::optional<QString> AtspiFocusedTextReader::readValue(const TextElement& element)
{
    const auto* atspiElement = dynamic_cast<const AtspiTextElement*>(&element);
    if (!atspiElement || !m_available)
        return std::nullopt;
    AtspiAccessible* accessible = atspiElement->accessible();
    atspi_accessible_clear_cache(accessible);
    if (hasState(accessible, ATSPI_STATE_DEFUNCT))
        return std::nullopt;
    GError* error = nullptr;
    GRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (text) {
        const int count = atspi_text_get_character_count(text.get(), &error);
        if (error) {
            clearError(error);
            return std::nullopt;
        }
        gchar* value = atspi_text_get_text(text.get(), 0, count, &error);
        if (error) {
            clearError(error);
            g_free(value);
            return std::nullopt;
        }
        QString result = QString::fromUtf8(value ? value : "");
        g_free(value);
        return result;
    }
    // A combo box that cannot be edited shows its choice as its name.
    if (atspi_accessible_get_role(accessible, &error) == ATSPI_ROLE_COMBO_BOX && !error) {
        gchar* name = atspi_accessible_get_name(accessible, &error);
        if (!error) {
            QString result = QString::fromUtf8(name ? name : "");
            g_free(name);
            return result;
        }
        g_free(name);
    }
    clearError(error);
    return std::nullopt;
}

std::optional<qsizetype> AtspiFocusedTextReader::caretOffset(const TextElement& element)
{
    const auto* atspiElement = dynamic_cast<const AtspiTextElement*>(&element);
    if (!atspiElement || !m_available)
        return std::nullopt;
    GRef<AtspiText> text(atspi_accessible_get_text_iface(atspiElement->accessible()));
    if (!text)
        return std::nullopt;
    GError* error = nullptr;
    const int caret = atspi_text_get_caret_offset(text.get(), &error);
    if (error || caret < 0) {
        clearError(error);
        return std::nullopt;
    }
    // AT-SPI counts characters (code points); the caller indexes UTF-16.
    const auto value = readValue(element);
    if (!value)
        return std::nullopt;
    const QList<uint> points = value->toUcs4();
    if (caret > points.size())
        return std::nullopt;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), caret).size();
}
