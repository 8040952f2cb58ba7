#pragma once

#include "foundation/AudioRecorder.h"

#include <QString>

// Owns a finished clip for the scope of its processing: the file is removed however the scope is
// left — a result, a failure, a cancellation or the task's frame destroyed while it waits.
class RecordingFileGuard {
public:
    explicit RecordingFileGuard(QString path) : m_path(std::move(path)) {}
    ~RecordingFileGuard() { AudioRecorder::cleanupRecording(m_path); }
    RecordingFileGuard(const RecordingFileGuard&) = delete;
    RecordingFileGuard& operator=(const RecordingFileGuard&) = delete;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};
