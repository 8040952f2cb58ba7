#pragma once

#include <QMetaType>
#include <QObject>

namespace RecordingModes {
Q_NAMESPACE
// The kind of flow a recording starts.
enum class RecordingMode { transcribe, translate, aiRewrite };
Q_ENUM_NS(RecordingMode)
} // namespace RecordingModes

using RecordingMode = RecordingModes::RecordingMode;
