#pragma once

#include <QObject>
#include <QUuid>
#include <optional>

// Which conversation the chat window shows, for the sidebar and the window's shell. It keeps its
// last value when the window closes.
class ChatCurrentSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<QUuid>& id() const { return m_id; }
    void setId(const std::optional<QUuid>& id)
    {
        if (m_id == id)
            return;
        m_id = id;
        Q_EMIT idChanged();
    }

Q_SIGNALS:
    void idChanged();

private:
    std::optional<QUuid> m_id;
};
