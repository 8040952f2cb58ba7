#include "FakeAccessibilityTrust.h"
