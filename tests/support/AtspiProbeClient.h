#pragma once

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <algorithm>

// This program's accessibility tree as a screen reader reads it over AT-SPI, through the probe
// (tests/dashboard/atspi_probe) in another process: AT-SPI calls block, and the program that must
// answer them is the test itself, whose event loop keeps running while the probe waits.
class AtspiProbeClient {
public:
    struct Node {
        QString role, name, parent;
        QStringList actions;
        bool focused = false;
    };

    // `timeoutMs`: how long one run of the probe may take before it counts as failed.
    explicit AtspiProbeClient(QString probe, int timeoutMs = 30000)
        : m_probe(std::move(probe)), m_timeoutMs(timeoutMs)
    {}

    // Once per test program, before the first probe: the desktop session keeps accessibility on
    // and the bridge comes up with the event loop; the probe finds the program by its name.
    static bool waitForAccessibilityBridge()
    {
        if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000))
            return false;
        QGuiApplication::setApplicationDisplayName(QCoreApplication::applicationName());
        return true;
    }

    // The showing nodes of this program; empty when the probe failed.
    QList<Node> nodes() const
    {
        QByteArray output;
        QList<Node> out;
        if (!run({QStringLiteral("nodes")}, &output))
            return out;
        for (const QByteArray& line : output.split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.isEmpty())
                continue;
            QStringList actions;
            for (const QJsonValue& action : object.value(QLatin1String("actions")).toArray())
                actions << action.toString();
            out.append(Node{object.value(QLatin1String("role")).toString(),
                            object.value(QLatin1String("name")).toString(),
                            object.value(QLatin1String("parent")).toString(), actions,
                            object.value(QLatin1String("focused")).toBool()});
        }
        return out;
    }

    // The outermost focused node as "role: name"; empty when none is.
    QString focusedControl() const
    {
        const QList<Node> all = nodes();
        const auto node = std::find_if(all.cbegin(), all.cend(), [](const Node& n) { return n.focused; });
        return node == all.cend() ? QString() : node->role + QStringLiteral(": ") + node->name;
    }

    // Runs the named action of the showing node `name` whose parent is named `parent`.
    bool doAction(const QString& parent, const QString& name, const QString& action) const
    {
        return run({QStringLiteral("do"), parent, name, action}, nullptr);
    }

private:
    bool run(const QStringList& arguments, QByteArray* output) const
    {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(m_probe, QStringList{QCoreApplication::applicationName()} + arguments);
        // Our own event loop answers the probe's questions while it waits.
        if (!QTest::qWaitFor([&] { return probe.state() == QProcess::NotRunning; }, m_timeoutMs)) {
            probe.kill();
            probe.waitForFinished();
            return false;
        }
        if (output)
            *output = probe.readAllStandardOutput();
        return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }

    QString m_probe;
    int m_timeoutMs;
};
