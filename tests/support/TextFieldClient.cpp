/*
 * Runs the text-field program as a child process and talks to it a line at a time. A signal
 * handler collects each output line into m_lines, and next() waits for the first one while the
 * event loop keeps running. start() reads the window id from the program's first line, and ask()
 * writes one command and takes the next line as its answer.
 */
#include "TextFieldClient.h"

#include <QTest>

bool TextFieldClient::start()
{
    return start(qEnvironmentVariable("TALVORI_BUILD_DIR") +
                     QStringLiteral("/tests/platform/talvori_test_textfield"),
                 {});
}

bool TextFieldClient::start(const QString& program, const QStringList& arguments)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        while (m_process.canReadLine())
            m_lines << m_process.readLine().trimmed();
    });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    const QByteArray ready = next();
    if (!ready.startsWith("READY "))
        return false;
    // "READY " is six bytes, so the rest is the decimal window id: "READY 42" gives 42.
    window = ready.mid(6).toULongLong();
    return true;
}

TextFieldClient::~TextFieldClient()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
}

QByteArray TextFieldClient::ask(const QByteArray& command)
{
    m_process.write(command + '\n');
    return next();
}

QString TextFieldClient::text()
{
    return QString::fromUtf8(QByteArray::fromHex(ask("text").mid(5)));
}

QByteArray TextFieldClient::next()
{
    // After 10 s with no line this returns empty, which makes start() fail and ask() answer
    // nothing.
    if (!QTest::qWaitFor([this] { return !m_lines.isEmpty(); }, 10000))
        return {};
    return m_lines.takeFirst();
}
