#pragma once

#include "platform/FocusedTextReader.h"
#include "platform/linux/X11Support.h"

#include <QHash>
#include <QObject>
#include <chrono>
#include <memory>

class QDBusConnection;

// FocusedTextReader over the AT-SPI accessibility bus, spoken directly with Qt D-Bus.
//
// Every call to another application is asynchronous: the main thread sends it and carries on,
// and the answer, or the call's time-out, arrives later as an event. A hung application thus
// costs a late answer, never a frozen program. (libatspi would not do: its calls block the
// thread that makes them, and it hands the connections of GTK applications to the process's
// default GLib context, which Qt's main thread runs, so it cannot be kept on a thread of its own
// either.)
//
// Only the application of the active X11 window is asked, found by its process: other
// applications, hung or not, are left alone. When the active window's process is unknown or
// has no accessible application (a sandboxed one reports another process), every application is
// asked for an active window, as focus events do not arrive for applications that started
// before us.
class AtspiFocusedTextReader final : public QObject, public FocusedTextReader {
    Q_OBJECT
public:
    // The longest one call to another application may take.
    static constexpr std::chrono::milliseconds callTimeout{500};
    // The longest a whole read may take, however many calls it still has to make.
    static constexpr std::chrono::milliseconds readTimeLimit{2000};

    explicit AtspiFocusedTextReader(QObject* parent = nullptr);
    ~AtspiFocusedTextReader() override;

    void readFocused(QObject* context, FocusedTextHandler handler) override;
    void readValue(const TextElementRef& element, QObject* context, ElementTextHandler handler) override;
    void insertText(const TextElementRef& element, const QString& text, QObject* context,
                    InsertedHandler handler) override;

    // False when the accessibility bus could not be reached; every read then finds nothing.
    bool isAvailable() const;

private:
    QString accessibilityBusAddress() const;
    // The accessibility bus, connected on first use (or once the event loop runs).
    QDBusConnection connection() const;
    // The process of the active X11 window, from its _NET_WM_PID, and its title; 0 when unknown.
    quint32 activeWindowProcess(QString* title);

    Display* m_display = nullptr;
    // Our connection to the accessibility bus, by its Qt D-Bus name.
    QString m_connectionName;
    mutable bool m_busTried = false;
    // Bus name → process; unique bus names are never reused, so an answer stays true.
    std::shared_ptr<QHash<QString, quint32>> m_processes;
};
