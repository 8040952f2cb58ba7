#include "platform/Logging.h"

// QtWarningMsg: warnings and above are written unless QT_LOGGING_RULES says otherwise.
Q_LOGGING_CATEGORY(lcApp, "talvori.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFlow, "talvori.flow", QtWarningMsg)
Q_LOGGING_CATEGORY(lcKeys, "talvori.keys", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAudio, "talvori.audio", QtWarningMsg)
Q_LOGGING_CATEGORY(lcService, "talvori.service", QtWarningMsg)
Q_LOGGING_CATEGORY(lcKeyring, "talvori.keyring", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "talvori.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMemory, "talvori.memory", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPanel, "talvori.panel", QtWarningMsg)
Q_LOGGING_CATEGORY(lcChat, "talvori.chat", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDashboard, "talvori.dashboard", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWizard, "talvori.wizard", QtWarningMsg)
