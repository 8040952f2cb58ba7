#pragma once

#include <QString>

// Notifications with no owning object to signal them, posted on NotificationCenter.

// After a flow's result was inserted at the cursor; user info "mode": the RecordingMode.
inline const QString kovaFlowCompleted = QStringLiteral("kova.flowCompleted");
// When the chat shortcut built and brought up a new chat window.
inline const QString kovaChatOpened = QStringLiteral("kova.chatOpened");
