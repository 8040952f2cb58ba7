#include "RecordingUrlOpener.h"
