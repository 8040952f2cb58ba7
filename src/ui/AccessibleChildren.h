#pragma once

#include <QAccessible>
#include <QWidget>
#include <map>

// A rectangle of `widget` in the screen's coordinates, as an accessible object reports it.
inline QRect globalRect(const QWidget* widget, const QRect& rect)
{
    return {widget->mapToGlobal(rect.topLeft()), rect.size()};
}

// The accessible children of a list whose rows are not all widgets (rows drawn or built only as
// they come into sight): each is made when a screen reader first asks for it and kept, by its
// key, as long as what it stands for stays, because a screen reader knows an object by its
// identity. Main thread only.
template <typename Key> class AccessibleChildren {
public:
    AccessibleChildren() = default;
    AccessibleChildren(const AccessibleChildren&) = delete;
    AccessibleChildren& operator=(const AccessibleChildren&) = delete;
    ~AccessibleChildren()
    {
        for (const auto& [key, id] : m_ids)
            QAccessible::deleteAccessibleInterface(id);
    }

    // The child of `key`, made by `make` (a new QAccessibleInterface) the first time.
    template <typename Make> QAccessibleInterface* get(const Key& key, Make&& make)
    {
        auto found = m_ids.find(key);
        if (found == m_ids.end())
            found = m_ids.emplace(key, QAccessible::registerAccessibleInterface(make())).first;
        return QAccessible::accessibleInterface(found->second);
    }

    // After the list changed: the children whose key `isGone` are told gone and dropped, those
    // whose key `isRenamed` say that their name changed.
    template <typename IsGone, typename IsRenamed> void listChanged(IsGone&& isGone, IsRenamed&& isRenamed)
    {
        for (auto it = m_ids.begin(); it != m_ids.end();) {
            QAccessibleInterface* child = QAccessible::accessibleInterface(it->second);
            if (isGone(it->first)) {
                QAccessibleEvent gone(child, QAccessible::ObjectDestroyed);
                QAccessible::updateAccessibility(&gone);
                QAccessible::deleteAccessibleInterface(it->second);
                it = m_ids.erase(it);
                continue;
            }
            if (isRenamed(it->first)) {
                QAccessibleEvent renamed(child, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&renamed);
            }
            ++it;
        }
    }

private:
    std::map<Key, QAccessible::Id> m_ids;
};
