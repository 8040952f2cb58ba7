#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The text-field program (tests/platform/talvori_test_textfield) in its own process: the
// application the user types in. It is driven over its standard input, one command a line.
class TextFieldClient {
public:
    TextFieldClient() = default;
    ~TextFieldClient();
    TextFieldClient(const TextFieldClient&) = delete;
    TextFieldClient& operator=(const TextFieldClient&) = delete;

    // Starts the program and waits for its window; false when it did not come up.
    bool start();
    // The same with another program that speaks the same commands (a field of another toolkit).
    bool start(const QString& program, const QStringList& arguments);
    // Sends a command and waits for its answer, keeping our event loop running: the other program
    // may be reading a clipboard we own.
    QByteArray ask(const QByteArray& command);
    QString text();

    quint64 window = 0;

private:
    QByteArray next();

    QProcess m_process;
    QList<QByteArray> m_lines;
};
