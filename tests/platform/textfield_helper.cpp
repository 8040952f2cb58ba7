// A separate X client with a focused text field, driven line by line on stdin, so tests can paste
// into and copy from another program than themselves.
//   text               -> "TEXT <hex of the field's UTF-8 text>"
//   select <words>     -> sets the field to <words>, selects all, "OK"
//   primary <hex>      -> sets the field to that UTF-8 text, selects all and takes the primary
//                         selection with it, as a selection made with the mouse does, "OK"
//   clear              -> empties the field, "OK"
//   setclip            -> puts several formats on the clipboard, "OK"
//   dumpclip           -> "CLIP <format>=<hex>;..." of the clipboard as this client reads it
// At start: "READY <window id>" once the window is shown and has the focus.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {
void reply(const QByteArray& line)
{
    fputs(line.constData(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("talvori test field"));
    field.resize(400, 40);
    field.show();
    field.activateWindow();
    field.setFocus();

    QTimer ready;
    int attempts = 0;
    ready.setInterval(50);
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (field.hasFocus() && field.isActiveWindow()) {
            ready.stop();
            reply("READY " + QByteArray::number(field.winId()));
        } else if (++attempts % 10 == 0) {
            // The window manager may refuse an application's own request for the focus (focus
            // stealing prevention); a pager's request, as a user's click on the window, it grants.
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("windowactivate"), QString::number(field.winId())});
        } else {
            field.activateWindow();
        }
    });
    ready.start();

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
                reply("TEXT " + field.text().toUtf8().toHex());
            } else if (line.startsWith("select ")) {
                field.setText(QString::fromUtf8(line.mid(7)));
                field.selectAll();
                reply("OK");
            } else if (line.startsWith("primary ")) {
                const QString text = QString::fromUtf8(QByteArray::fromHex(line.mid(8)));
                field.setText(text);
                field.selectAll();
                QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
                reply("OK");
            } else if (line == "clear") {
                field.clear();
                reply("OK");
            } else if (line == "setclip") {
                auto* data = new QMimeData;
                data->setData(QStringLiteral("text/plain"), "the user's own words");
                data->setData(QStringLiteral("text/html"), "<i>the user's own words</i>");
                data->setData(QStringLiteral("application/x-talvori-test"),
                              QByteArray("\x01\x02\x00\xff", 4));
                QGuiApplication::clipboard()->setMimeData(data);
                reply("OK");
            } else if (line == "dumpclip") {
                QByteArray out = "CLIP ";
                if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) {
                    QStringList formats = data->formats();
                    formats.sort();
                    for (const QString& format : formats)
                        // Selection-protocol targets (TARGETS, TIMESTAMP, ...) are no content.
                        if (format.contains(QLatin1Char('/')))
                            out += format.toUtf8() + '=' + data->data(format).toHex() + ';';
                }
                reply(out);
            } else {
                reply("ERR");
            }
        }
    });
    return app.exec();
}
