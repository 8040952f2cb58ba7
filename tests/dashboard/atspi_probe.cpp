// Reads a program's windows through AT-SPI from outside, as a screen reader does, for a test that
// cannot ask its own process (AT-SPI calls block, and the program answering them is the test).
//   atspi_probe <application> nodes            one JSON object per showing node, a line each
//   atspi_probe <application> do <parent> <name> <action>
//                                              exit status 0 once the action was done
#include "Accessible.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(2) == QLatin1String("nodes")) {
        for (const Accessible::Node& node : Accessible::nodes(args.at(1))) {
            const QJsonObject object{{QStringLiteral("role"), node.role},
                                     {QStringLiteral("name"), node.name},
                                     {QStringLiteral("parent"), node.parent},
                                     {QStringLiteral("actions"), QJsonArray::fromStringList(node.actions)},
                                     {QStringLiteral("focused"), node.focused}};
            const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        }
        return 0;
    }
    if (args.size() == 6 && args.at(2) == QLatin1String("do"))
        return Accessible::doAction(args.at(1), args.at(3), args.at(4), args.at(5)) ? 0 : 1;
    std::fprintf(stderr, "usage: atspi_probe <application> nodes | do <parent> <name> <action>\n");
    return 2;
}
