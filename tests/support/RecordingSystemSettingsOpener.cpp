#include "RecordingSystemSettingsOpener.h"
