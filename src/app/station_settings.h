// The settings moved to settings/station_settings.h; this name stays until
// the last file that includes it (the dashboard's window) is changed over.
#pragma once

#include "settings/station_settings.h"
