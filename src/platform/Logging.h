#pragma once

#include <QLoggingCategory>

// The program's diagnostics, one category per area. Warnings are on by default; the rest is
// switched on with QT_LOGGING_RULES, for instance
//     QT_LOGGING_RULES="talvori.*=true"               every level of every area
//     QT_LOGGING_RULES="talvori.service.info=true"    the service client's requests
// Use them as
//     #include "platform/Logging.h"
//     qCWarning(lcService) << "Reply too large:" << path;
//     qCInfo(lcFlow, "Recording started (%s)", qPrintable(mode));
// Never write a token, an SMS code, a transcript or any other dictated or chat text, clipboard
// text or a recording's path, at any level: what these categories print is meant to be attached
// to a report.
Q_DECLARE_LOGGING_CATEGORY(lcApp)       // talvori.app: start-up, single instance, quit
Q_DECLARE_LOGGING_CATEGORY(lcFlow)      // talvori.flow: the dictation flow and its steps
Q_DECLARE_LOGGING_CATEGORY(lcKeys)      // talvori.keys: shortcuts, key monitor, synthesized chords
Q_DECLARE_LOGGING_CATEGORY(lcAudio)     // talvori.audio: microphone, recorder, encoder, sound cues
Q_DECLARE_LOGGING_CATEGORY(lcService)   // talvori.service: requests to the service, their outcome
Q_DECLARE_LOGGING_CATEGORY(lcKeyring)   // talvori.keyring: the account's keyring (Secret Service)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)  // talvori.settings: preference and history files
Q_DECLARE_LOGGING_CATEGORY(lcMemory)    // talvori.memory: vocabulary rules, their file and sync
Q_DECLARE_LOGGING_CATEGORY(lcPanel)     // talvori.panel: floating panel and menu-bar item
Q_DECLARE_LOGGING_CATEGORY(lcChat)      // talvori.chat: the AI chat
Q_DECLARE_LOGGING_CATEGORY(lcDashboard) // talvori.dashboard: the main window's pages
Q_DECLARE_LOGGING_CATEGORY(lcWizard)    // talvori.wizard: the setup wizard
