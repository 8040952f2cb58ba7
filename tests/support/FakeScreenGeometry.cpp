#include "FakeScreenGeometry.h"
