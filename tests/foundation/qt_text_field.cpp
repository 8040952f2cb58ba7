// A Qt window with a focused line edit, driven line by line on stdin like gtk3_text_field.py, so
// that TextFieldClient drives either. (The line edit sits in a window of its own making: the
// accessibility layer looks for the focused object inside the active window.)
//   text           -> "TEXT <hex of the line edit's UTF-8 text>"
//   select <words> -> sets the line edit to <words>, selects all, "OK"
// At start: "READY <window id>" once the window is shown and the line edit has the focus.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace {
void reply(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("talvori qt field"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    window.resize(400, 60);
    window.show();
    window.activateWindow();
    field->setFocus();

    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (!field->hasFocus() || !window.isActiveWindow()) {
            window.activateWindow();
            return;
        }
        ready.stop();
        reply("READY " + QByteArray::number(window.winId()));
    });
    ready.start(50);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line == "text") {
                reply("TEXT " + field->text().toUtf8().toHex());
            } else if (line.startsWith("select ")) {
                field->setText(QString::fromUtf8(line.mid(7)));
                field->selectAll();
                reply("OK");
            } else {
                reply("ERR");
            }
        }
    });
    return app.exec();
}
