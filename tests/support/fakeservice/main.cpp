// fake_kova_service: the fake service as a program, for the end-to-end tests.
//
//   fake_kova_service [--port N] [--script FILE] [--requests-file FILE]
//                     [--tls-certificate FILE --tls-key FILE]
//
// Listens on 127.0.0.1 (a free port unless --port is given) and prints the port, alone on the
// first line of standard output. With a certificate and its key (PEM files, an EC key) it speaks
// HTTPS with them instead of plain HTTP. Every endpoint has a plausible default reply (a signed-in
// account, recognised text "你好世界", enhancement that hands the text back, a translation, a
// rewrite, empty preferences and word list, a short chat stream, five feedback reports a day per
// token and 429 {"error":"report_daily_limit_reached"} after them, no conversations, uploads and
// deletions of conversations taken); a script replaces them.
//
// A script is a JSON object {"routes": [route, ...]}. A route names "method" and "path" (a path
// ending in "/*" matches everything below it) and its reply:
//   "status"      (default 200)
//   "json"        any JSON value, sent as application/json, or
//   "body"        text, with "contentType" (default text/plain), or
//   "bodyBase64"  bytes, with "contentType", or
//   "events"      a list of texts sent one chunk each as text/event-stream, "chunkIntervalMs"
//                 (real milliseconds) apart, or
//   "eventsBase64" the same with each chunk given as Base64 bytes (a chunk may end inside a
//                 character), or
//   "action"      "stall" (read the request, never answer) or "drop" (close the connection)
//   "headers"     extra reply headers, an object of texts
//   "once": true  answers only the next request of the route, before its fixed reply
//
// The same routes can be sent while it runs: one JSON route (or {"routes": [...]}) per line on
// standard input, or as the body of POST /__fake/routes. "quit" on standard input ends it.
//
// Recorded requests (method, raw target, headers, body as text when it is UTF-8 and always in
// Base64): GET /__fake/requests answers the list; POST /__fake/clear-requests empties it; with
// --requests-file each request is also appended to that file as one JSON line when it arrives.
// Requests under /__fake/ are not recorded.

#include "FakeKovaService.h"
#include "LocalTlsCertificate.h"
#include "RequestLogWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {

// Adds the routes of a script object or of a single route; false with a message when one is bad.
bool applyRoutes(FakeKovaService& service, const QJsonObject& script, QString* error)
{
    QJsonArray routes = script.value(QStringLiteral("routes")).toArray();
    if (!script.contains(QStringLiteral("routes")))
        routes.append(script);
    for (const auto& value : routes) {
        const auto route = value.toObject();
        const auto method = route.value(QStringLiteral("method")).toString().toUpper().toLatin1();
        const auto path = route.value(QStringLiteral("path")).toString().toLatin1();
        if (method.isEmpty() || !path.startsWith('/')) {
            *error = QStringLiteral("a route needs \"method\" and a \"path\" beginning with \"/\"");
            return false;
        }
        const auto reply = FakeKovaService::Reply::fromJson(route, error);
        if (!reply)
            return false;
        if (route.value(QStringLiteral("once")).toBool())
            service.queueReply(method, path, *reply);
        else
            service.setReply(method, path, *reply);
    }
    return true;
}

bool applyScriptText(FakeKovaService& service, const QByteArray& text, QString* error)
{
    QJsonParseError parseError;
    const auto doc = QJsonDocument::fromJson(text, &parseError);
    if (!doc.isObject()) {
        *error = QStringLiteral("not a JSON object: %1").arg(parseError.errorString());
        return false;
    }
    return applyRoutes(service, doc.object(), error);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The fake service for the end-to-end tests"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("N"));
    const QCommandLineOption scriptOption(QStringLiteral("script"), QStringLiteral("JSON script of replies."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption requestsOption(QStringLiteral("requests-file"),
                                            QStringLiteral("Append every request to FILE as a JSON line."),
                                            QStringLiteral("FILE"));
    const QCommandLineOption certificateOption(QStringLiteral("tls-certificate"),
                                               QStringLiteral("Speak HTTPS with this PEM certificate."),
                                               QStringLiteral("FILE"));
    const QCommandLineOption keyOption(QStringLiteral("tls-key"),
                                       QStringLiteral("The certificate's PEM private key (EC)."),
                                       QStringLiteral("FILE"));
    parser.addOptions({portOption, scriptOption, requestsOption, certificateOption, keyOption});
    parser.process(app);
    const bool tls = parser.isSet(certificateOption) || parser.isSet(keyOption);
    QSslCertificate certificate;
    QSslKey key;
    if (tls) {
        QString why;
        if (!parser.isSet(certificateOption) || !parser.isSet(keyOption)) {
            fprintf(stderr, "fake_kova_service: --tls-certificate and --tls-key go together\n");
            return 2;
        }
        if (!LocalTlsCertificate::load(parser.value(certificateOption), parser.value(keyOption), &certificate,
                                       &key, &why)) {
            fprintf(stderr, "fake_kova_service: %s\n", qPrintable(why));
            return 2;
        }
    }

    FakeKovaService service;
    service.installDefaultRoutes();
    QString error;
    if (parser.isSet(scriptOption)) {
        QFile script(parser.value(scriptOption));
        if (!script.open(QIODevice::ReadOnly) || !applyScriptText(service, script.readAll(), &error)) {
            fprintf(stderr, "fake_kova_service: bad script %s: %s\n", qPrintable(script.fileName()),
                    qPrintable(error.isEmpty() ? script.errorString() : error));
            return 2;
        }
    }

    RequestLogWriter requestLog;
    if (parser.isSet(requestsOption)) {
        if (!requestLog.open(parser.value(requestsOption))) {
            fprintf(stderr, "fake_kova_service: cannot write %s\n", qPrintable(parser.value(requestsOption)));
            return 2;
        }
        QObject::connect(&service, &FakeKovaService::requestReceived, &app,
                         [&](const FakeKovaService::Request& r) {
                             if (!r.path().startsWith("/__fake/"))
                                 requestLog.append(r);
                         });
    }

    // The control endpoints.
    service.setHandler("GET", "/__fake/requests", [&service](const FakeKovaService::Request&) {
        QJsonArray list;
        for (const auto& r : service.requests())
            list.append(r.toJson());
        return FakeKovaService::Reply::json(list);
    });
    service.setHandler("POST", "/__fake/clear-requests", [&service](const FakeKovaService::Request&) {
        service.clearRequests();
        return FakeKovaService::Reply::empty(204);
    });
    service.setHandler("POST", "/__fake/routes", [&service](const FakeKovaService::Request& r) {
        QString why;
        if (!applyScriptText(service, r.body, &why))
            return FakeKovaService::Reply::json(QJsonObject{{QStringLiteral("error"), why}}, 400);
        return FakeKovaService::Reply::empty(204);
    });

    const bool portGiven = parser.isSet(portOption);
    const quint16 port = portGiven ? parser.value(portOption).toUShort() : 0;
    if (!(tls ? service.listenTls(certificate, key, port) : service.listen(port))) {
        fprintf(stderr, "fake_kova_service: cannot listen on 127.0.0.1\n");
        return 1;
    }
    printf("%u\n", unsigned(service.port()));
    fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false); // standard input closed: keep serving
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            if (line == "quit") {
                app.quit();
                return;
            }
            QString why;
            if (!applyScriptText(service, line, &why))
                fprintf(stderr, "fake_kova_service: ignored a bad route: %s\n", qPrintable(why));
        }
    });
    return app.exec();
}
