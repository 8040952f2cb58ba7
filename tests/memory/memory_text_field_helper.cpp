// A small window in a process of its own for the edit observer's desktop test: a focused line
// edit holding the text given, a password field and a button. Prints "ready" once shown.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QWidget window;
    window.setWindowTitle(args.value(1, QStringLiteral("memory-helper")));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(args.value(2));
    field->setAccessibleName(QStringLiteral("message"));
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setText(QStringLiteral("hunter2"));
    auto* button = new QPushButton(QStringLiteral("Done"));
    layout->addWidget(field);
    layout->addWidget(password);
    layout->addWidget(button);
    window.resize(400, 160);
    window.show();
    window.activateWindow();
    field->setFocus();
    field->end(false);
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
