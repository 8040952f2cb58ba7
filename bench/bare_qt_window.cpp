// The reference the program's start-up, idle CPU and memory are set beside: a bare Qt Widgets
// window with one line of text (so that fonts are loaded, as in any window with text), started
// and measured the same way as the program by bench_startup and bench_flow_idle.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("A bare Qt Widgets window"), &window));
    window.resize(400, 300);
    window.show();
    return app.exec();
}
